// The window's guide entries against an installed tree: with the unpacked package's share folder as
// the user data folder (the first place the lookup searches, so no real system folder is read),
// every Manuals entry, Quick Guides and the About window's link hand the desktop opener the guide
// the package installed.

#include "InstallTestSupport.h"

#include "unit/EditorTestSupport.h"
#include "unit/FakeProgramsTestSupport.h"

namespace
{
using namespace install_test;
using fake_programs::FakePrograms;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;

class InstalledGuides : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display";
        ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package";
        T46_REQUIRE_BUILT_GUIDES();
        // The processor settles its bank in this run's own home first: the bank lies in the user
        // data folder too, and the installed tree must stay as the package left it.
        processor = editor_test::makeProcessor();
        editor = std::make_unique<editor_test::ShownEditor> (*processor);
        treeBefore = relativeFiles (packageRoot());
        dataHome = std::make_unique<ScopedEnv> ("XDG_DATA_HOME", share.getFullPathName().toStdString());
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        dataHome.reset();
        if (!treeBefore.isEmpty())
        {
            EXPECT_EQ (relativeFiles (packageRoot()), treeBefore) << "the installed tree was written to";
        }
    }

    juce::String installedGuide (const juce::String& code) const
    {
        return productShare (share.getParentDirectory())
            .getChildFile ("User Guides/T46 Vuzuzazed User Guide-" + code + ".pdf")
            .getFullPathName();
    }

    const juce::File share = packageRoot().getChildFile ("usr/share");
    juce::StringArray treeBefore;
    std::unique_ptr<ScopedEnv> dataHome;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<editor_test::ShownEditor> editor;
};

TEST_F (InstalledGuides, EveryManualsEntryAndTheAboutLinkOpenTheInstalledGuide)
{
    FakePrograms fakes { "xdg-open" };
    auto& e = **editor;
    // Menu ids: 3, 4, 5 print, 6, 7, 8 dark; 9 Quick Guides.
    const std::pair<int, const char*> entries[] = { { 3, "EN" },   { 4, "DE" },   { 5, "JA" }, { 6, "EN_D" },
                                                    { 7, "DE_D" }, { 8, "JA_D" }, { 9, "EN" } };
    for (const auto& [id, code] : entries)
    {
        fakes.forget ("xdg-open");
        e.onMenuResult (id);
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); })) << id << ": " << e.statusText;
        const auto args = fakes.args ("xdg-open");
        ASSERT_EQ (args.size(), 1u);
        EXPECT_EQ (juce::String::fromUTF8 (args[0].c_str()), installedGuide (code)) << id;
        EXPECT_TRUE (juce::File (installedGuide (code)).existsAsFile()) << code;
    }

    fakes.forget ("xdg-open");
    e.showAbout();
    // The About window opens at the window's next poll.
    ASSERT_TRUE (pumpUntil ([&] { return e.aboutWindow != nullptr && e.aboutWindow->isVisible(); }));
    auto& link = e.aboutWindow->link;
    ASSERT_TRUE (link.isVisible());
    link.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { installedGuide ("EN").toStdString() });
}
} // namespace

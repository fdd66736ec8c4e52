// The bundle as the Debian package installs it, loaded the way a DAW loads it: from the package
// the test set-up unpacked with dpkg-deb (or, with T46_PACKAGE_ROOT=/ after `apt install`, from
// /usr/lib/vst3 itself). Run by the package tests only, after their set-up.

#include "TestHost.h"

#include <cstdlib>

namespace
{
juce::File packageRoot()
{
    if (const char* root = std::getenv ("T46_PACKAGE_ROOT"); root != nullptr && *root == '/')
        return juce::File (root);
    return juce::File (T46_PACKAGE_TEST_DIR).getChildFile ("root");
}

juce::File factoryFolderOf (const juce::File& prefix)
{
    return prefix.getChildFile ("share/Korvane/T46 Vuzuzazed/Presets");
}
} // namespace

TEST (PackageHost, DISABLED_LoadsAndPlaysTheBundleFromThePackageTree)
{
    const auto bundle = packageRoot().getChildFile ("usr/lib/vst3/T46 Vuzuzazed.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    const auto desc = TestHost::describe (bundle);
    EXPECT_EQ (desc.name, "T46 Vuzuzazed");
    EXPECT_EQ (desc.manufacturerName, "Korvane");
    EXPECT_EQ (desc.version, "1.1.4");
    EXPECT_EQ (juce::File (desc.fileOrIdentifier), bundle);

    auto plugin = TestHost::load (48000.0, 512, bundle);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 182);

    // A second of a 220 Hz tone comes out finite and, past the latency, audible.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int b = 0; b < 94; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double t = (b * 512 + i) / 48000.0;
            const auto x = static_cast<float> (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
                energy += block.getSample (ch, i) * block.getSample (ch, i);
            }
    }
    EXPECT_GT (energy, 0.25 * 0.25 * 0.5 * 2 * 48000 * 0.5) << "less than half the tone's energy came out";
    plugin->releaseResources();

    // Installed for real, the plug-in seeds this run's fresh bank from the first system factory
    // folder there is, as it would for a new user.
    if (packageRoot() == juce::File ("/"))
    {
        auto source = factoryFolderOf (juce::File ("/usr/local"));
        if (!source.isDirectory())
            source = factoryFolderOf (juce::File ("/usr"));
        const juce::String data (std::getenv ("XDG_DATA_HOME"));
        ASSERT_TRUE (data.contains ("t46-test-home-"));
        const auto bank = juce::File (data).getChildFile ("Korvane/T46 Vuzuzazed/Presets");
        for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*.T46Preset", juce::File::findFiles))
            EXPECT_TRUE (bank.getChildFile (entry.getFile().getRelativePathFrom (source)).existsAsFile())
                << entry.getFile().getFullPathName();
    }
}

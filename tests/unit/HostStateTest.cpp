/*
 * Tests how the processor writes its host state and takes it back: a full round trip into a new
 * instance, damaged, oversized, deeply nested and legacy blobs that must be refused or repaired,
 * contradicting switch pairs, non-finite values, the circuit-change counter, the stored preset
 * path and file identity, and the seeding of the A/B slots. Each test builds processors with
 * makePreparedProcessor, writes parameters with setReal and feeds loadState blobs that wrapXmlText
 * makes from stateText and param. The loaded-preset fields and the parameter tree are read and
 * written only under stateLock. Preset files are made inside the real bank root, and most tests
 * delete them again at the end.
 */
#include "StateTestSupport.h"
#include "support/TempDir.h"

#include <functional>
#include <random>
#include <thread>

using namespace statetest;

namespace
{
// Returns the processor's host state exactly as a host would receive it; unpack turns it back into
// XML for inspection.
juce::MemoryBlock saveState (PluginProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> unpack (const juce::MemoryBlock& blob)
{
    // Yields null for a blob that is not wrapped XML, so every caller checks the result with
    // ASSERT_NE before using the element.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
}

// A preset file inside the bank that the tests can name in a state.
juce::File makeBankPreset (const juce::String& relativePath)
{
    // Resolved under the bank root so that a state can name the file by its path relative to the
    // bank. The parent folders are created first so the write can succeed at any depth, and the
    // text written is the content the stored identity later describes.
    auto file = PresetStore::getBankRoot().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("preset");
    return file;
}

// A plain state text around the given PARAM and other children.
juce::String stateText (const juce::String& children, const juce::String& rootAttributes = {})
{
    // The root attributes are pasted in raw, so callers pass ready-quoted attribute text; the
    // children are pasted in the same way.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <T46 " + rootAttributes + ">" + children + "</T46>";
}

juce::String param (const juce::String& id, const juce::String& value)
{
    // The value goes in unescaped and unchecked, which lets tests store text such as "nan" or
    // "1e999" that no float setter could produce.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}
} // namespace

//==============================================================================
// Writing and reading back

TEST (HostState, RoundTripIntoNewInstance)
{
    auto source = makePreparedProcessor();
    // In/Out 0 with Bypass 1 is a consistent pair, so this round trip does not depend on the
    // switch coupling tested further down.
    const std::pair<juce::String, float> sound[] = { { ParamIDs::bass, 0.125f },     { ParamIDs::treble, -0.75f },
                                                     { ParamIDs::shelf, 0.5f },      { ParamIDs::source, 0.3f },
                                                     { ParamIDs::inputDb, 4.5f },    { ParamIDs::outputDb, -9.25f },
                                                     { ParamIDs::inOut, 0.0f },      { ParamIDs::bypass, 1.0f },
                                                     { ParamIDs::match, 1.0f },      { ParamIDs::amp, 1.0f },
                                                     { ParamIDs::load, 4.0f },       { ParamIDs::circuit, 2.0f },
                                                     { ParamIDs::channelMode, 3.0f } };
    for (const auto& [id, value] : sound)
        setReal (*source, id, value);
    // ISOL is not a parameter; it travels as the root's isol attribute, as the attribute order
    // check below shows.
    source->isolEnabled = true;

    const auto preset = makeBankPreset ("Guitars/Crunch.T46Preset");
    // Records the loaded preset's name, file, modification time and identity, which are copied
    // under the lock so the restored instance can be compared against them.
    source->setCurrentPreset (preset, "Crunch");
    juce::int64 modTime = 0;
    PresetStore::FileIdentity identity;
    {
        const juce::ScopedLock sl (source->stateLock);
        modTime = source->loadedModTime;
        identity = source->loadedIdentity;
        // The window width and the scope child live in the tree itself and are expected to survive
        // the trip unchanged.
        source->parameters.state.setProperty (Product::uiWidthKey, 1200, nullptr);
        juce::ValueTree scope (Product::scopeUiKey);
        scope.setProperty (Product::scopeOpenKey, 1, nullptr);
        scope.setProperty (Product::scopeXKey, 40, nullptr);
        source->parameters.state.appendChild (scope, nullptr);
        // Should an old build's slots ever reach the tree, they must not reach the host.
        source->parameters.state.appendChild (juce::ValueTree ("abslots"), nullptr);
    }

    const auto blob = saveState (*source);
    auto xml = unpack (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "T46");
    EXPECT_EQ (xml->getChildByName ("abslots"), nullptr);
    EXPECT_EQ (xml->getChildByName ("ABSlots"), nullptr);

    // The tree's own attributes first, then ours in their fixed order.
    juce::StringArray order;
    // Attributes are listed in document order: uiWidth comes from the tree, then ISOL, then the
    // loaded-preset record, and finally t46fmt, whose value "1" marks the format.
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    EXPECT_EQ (order.joinIntoString (","), "uiWidth,isol,t46_loadedname,t46_loadedpath,t46_loadedmtime,t46_loadeddev,"
                                           "t46_loadedino,t46_loadedsize,t46_loadedmtimens,t46_loadedctimens,"
                                           "t46_loadedsha256,t46fmt");
    // The path is written relative to the bank root, not as an absolute path.
    EXPECT_EQ (xml->getStringAttribute ("t46_loadedpath"), "Guitars/Crunch.T46Preset");
    EXPECT_EQ (xml->getStringAttribute ("t46fmt"), "1");

    auto restored = makePreparedProcessor();
    // Taken before the load so the test can prove that a single load raises the generation exactly
    // once.
    const int generation = restored->stateGeneration.load();
    loadState (*restored, blob);

    for (const auto& [id, value] : sound)
        EXPECT_FLOAT_EQ (real (*restored, id), value) << id;
    EXPECT_TRUE (restored->isolEnabled.load());
    EXPECT_EQ (restored->stateGeneration.load(), generation + 1);
    {
        const juce::ScopedLock sl (restored->stateLock);
        EXPECT_EQ (restored->loadedName, "Crunch");
        EXPECT_EQ (restored->loadedFile, preset);
        EXPECT_EQ (restored->loadedModTime, modTime);
        // The whole identity comes back with the file, whose bytes are still those it held.
        EXPECT_TRUE (identity.content.known);
        EXPECT_TRUE (restored->loadedIdentity == identity);
        // Equality of the whole identity and sameAs on its content are checked separately, so a
        // content check that disagreed with the full comparison would still show up.
        EXPECT_TRUE (restored->loadedIdentity.content.sameAs (identity.content));
        // The file still exists, so nothing is recorded as missing.
        EXPECT_EQ (restored->missingFile, juce::File());
        EXPECT_EQ (static_cast<int> (restored->parameters.state.getProperty (Product::uiWidthKey)), 1200);
        const auto scope = restored->parameters.state.getChildWithName (Product::scopeUiKey);
        ASSERT_TRUE (scope.isValid());
        EXPECT_EQ (static_cast<int> (scope.getProperty (Product::scopeXKey)), 40);
        // Our attributes are taken out of the tree again.
        EXPECT_FALSE (restored->parameters.state.hasProperty (Product::isolKey));
        EXPECT_FALSE (restored->parameters.state.hasProperty (Product::loadedNameKey));
        EXPECT_FALSE (restored->parameters.state.hasProperty (Product::loadedDigestKey));
    }
    // The uiWidth key came back with the tree, so the state counts as having a window width.
    EXPECT_FALSE (restored->stateLacksUiWidth());
    // After this load both A/B slots carry the loaded name at once; the test further down shows
    // that a load on another thread defers this until slotSeeder runs.
    EXPECT_EQ (restored->abSlots.slotNames[0], "Crunch");
    EXPECT_EQ (restored->abSlots.slotNames[1], "Crunch");
    preset.deleteFile();
}

//==============================================================================
// Damaged and old states

namespace
{
// One blob with its expected outcome. Before each load the processor holds Bass -0.25, Treble
// 0.125, ISOL on, the preset "Before" and uiWidth 999, so either outcome can be told apart.
struct DamageCase
{
    const char* name;
    juce::MemoryBlock blob;
    bool accepted;     // the blob's Bass value 0.5 was taken
    float bypassAfter; // expected Bypass afterwards (before: In/Out on, Bypass off)
};

// Builds a blob of exactly totalBytes bytes. The 9 stands for the 8 header bytes plus the
// terminating zero, and the pad attribute fills whatever the fixed text leaves over. All the text
// is ASCII, so one character is one byte, and 65536 and 65537 fall exactly on either side of the
// accepted size.
juce::MemoryBlock blobOfSize (int totalBytes)
{
    // wrapper = 8 header bytes + text + 1 terminating zero
    const auto prefix = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <T46 pad=\"");
    const auto suffix = juce::String ("\">") + param (ParamIDs::bass, "0.5") + "</T46>";
    const int padding = totalBytes - 9 - prefix.length() - suffix.length();
    return wrapXmlText (prefix + juce::String::repeatedString ("x", padding) + suffix);
}

// Depth counts the root, so depth 3 yields "<n><n></n></n>" inside it. The PARAM sits at the
// second level and never adds to the deepest chain.
juce::MemoryBlock nested (int depth)
{
    // The root is one level; the rest are empty elements nested inside one another.
    juce::String open, close;
    for (int i = 1; i < depth; ++i)
    {
        open += "<n>";
        close = "</n>" + close;
    }
    return wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + open + close));
}

juce::MemoryBlock randomBytes (size_t count, bool withMagic)
{
    // The fixed seed makes the bytes the same on every run, so a failure can be reproduced.
    std::mt19937 rng (46);
    juce::MemoryBlock block (count);
    auto* bytes = static_cast<unsigned char*> (block.getData());
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char> (rng());
    if (withMagic)
    {
        // Puts the four magic bytes at the start, so the blob gets past a header check and the
        // random bytes after it must be refused on their own merits.
        const unsigned char magic[] = { 'V', 'C', '2', '!' };
        std::memcpy (bytes, magic, sizeof (magic));
    }
    return block;
}

juce::MemoryBlock truncated()
{
    auto whole = wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + param (ParamIDs::treble, "0.5")));
    // Keeps the first half of a valid blob, so the XML text ends partway through.
    return juce::MemoryBlock (whole.getData(), whole.getSize() / 2);
}

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases;
    // An empty blob is refused, yet the test still expects it to count as a load: the generation
    // rises and the preset record is cleared.
    cases.push_back ({ "empty", juce::MemoryBlock(), false, 0.0f });
    // 65536 bytes is the largest blob accepted and 65537 the smallest refused; the nesting cases
    // draw the same line at 64 levels.
    cases.push_back ({ "65536 bytes", blobOfSize (65536), true, 0.0f });
    cases.push_back ({ "65537 bytes", blobOfSize (65537), false, 0.0f });
    cases.push_back ({ "nesting 64", nested (64), true, 0.0f });
    cases.push_back ({ "nesting 65", nested (65), false, 0.0f });
    cases.push_back (
        { "wrong root", wrapXmlText ("<Other>" + param (ParamIDs::bass, "0.5") + "</Other>"), false, 0.0f });
    // The root tag is matched regardless of letter case, unlike a different tag name, which is
    // refused.
    cases.push_back (
        { "root in other letter case", wrapXmlText ("<t46>" + param (ParamIDs::bass, "0.5") + "</t46>"), true, 0.0f });
    cases.push_back ({ "random bytes", randomBytes (4096, false), false, 0.0f });
    cases.push_back ({ "random bytes behind the magic", randomBytes (4096, true), false, 0.0f });
    cases.push_back ({ "truncated", truncated(), false, 0.0f });
    // A legacy lower-case "inout" entry at 0 with no Bypass entry: Bypass is derived from it and
    // ends on.
    cases.push_back ({ "legacy in/out off without bypass",
                       wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + param ("inout", "0"))), true, 1.0f });
    // An In/Out of 0.5 with no Bypass entry also counts as off, so Bypass ends on.
    cases.push_back ({ "legacy in/out half without bypass",
                       wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + param (ParamIDs::inOut, "0.5"))), true,
                       1.0f });
    // Once a Bypass entry exists it decides the pair: Bypass 0 turns In/Out back on, even though
    // the state stores In/Out 0.
    cases.push_back ({ "in/out off with bypass entry",
                       wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + param (ParamIDs::inOut, "0") +
                                               param (ParamIDs::bypass, "0"))),
                       true, 0.0f });
    // An old parameter id, a MIDI map child and an old slot child: the state is accepted, but
    // neither child may stay in the tree.
    cases.push_back ({ "legacy ids and MIDI map child",
                       wrapXmlText (stateText (param ("bass", "0.5") +
                                               "<T46MIDIMAP><map cc=\"1\" param=\"kv_t46_bass_s\"/></T46MIDIMAP>" +
                                               "<ABSlots><A/></ABSlots>")),
                       true, 0.0f });
    return cases;
}
} // namespace

// For every case, accepted or refused, the load clears the preset record, resets both slots to
// INIT, raises the generation once and leaves every value finite.
TEST (HostState, DamagedStatesAreRefusedOrRepaired)
{
    for (const auto& c : damageCases())
    {
        auto p = makePreparedProcessor();
        setReal (*p, ParamIDs::bass, -0.25f);
        setReal (*p, ParamIDs::treble, 0.125f);
        p->isolEnabled = true;
        p->setCurrentPreset (makeBankPreset ("Before.T46Preset"), "Before");
        {
            const juce::ScopedLock sl (p->stateLock);
            p->parameters.state.setProperty (Product::uiWidthKey, 999, nullptr);
        }
        const int generation = p->stateGeneration.load();

        loadState (*p, c.blob);

        EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), c.accepted ? 0.5f : -0.25f) << c.name;
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::bypass), c.bypassAfter) << c.name;
        // In/Out always ends as the opposite of Bypass, whatever the blob held.
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::inOut), 1.0f - c.bypassAfter) << c.name;
        // An accepted state replaces the tree; a refused one leaves ISOL and the window keys.
        EXPECT_EQ (p->isolEnabled.load(), !c.accepted) << c.name;
        // An accepted state replaces the tree with one that has no uiWidth; a refused one keeps
        // the 999 set above.
        EXPECT_EQ (p->stateLacksUiWidth(), c.accepted) << c.name;
        EXPECT_EQ (p->stateGeneration.load(), generation + 1) << c.name;
        {
            const juce::ScopedLock sl (p->stateLock);
            // Even a refused blob forgets the preset "Before".
            EXPECT_EQ (p->loadedFile, juce::File()) << c.name;
            EXPECT_TRUE (p->loadedName.isEmpty()) << c.name;
            EXPECT_EQ (p->parameters.state.getChildWithName ("ABSlots").isValid(), false) << c.name;
            EXPECT_EQ (p->parameters.state.getChildWithName ("T46MIDIMAP").isValid(), false) << c.name;
        }
        EXPECT_EQ (p->abSlots.slotNames[0], "INIT") << c.name;
        expectAllFinite (*p, c.name);
    }
}

// A state whose two switches contradict each other: Bypass, the later parameter, wins, whichever
// way the pair stood before. Taking the state in, the parameter tree sets the switches one by one,
// and each pulls the other along; what counts is still what the state holds.
TEST (HostState, ContradictingSwitchesEndOnBypassWhateverThePairWasBefore)
{
    struct Case
    {
        const char* stored;
        float inOutBefore, bypassStored, inOutAfter;
    } const cases[] = {
        { "both off, In/Out on before", 1.0f, 0.0f, 1.0f },
        { "both off, In/Out off before", 0.0f, 0.0f, 1.0f },
        { "both on, In/Out on before", 1.0f, 1.0f, 0.0f },
        { "both on, In/Out off before", 0.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto p = makePreparedProcessor();
        setReal (*p, ParamIDs::inOut, c.inOutBefore);
        // Setting In/Out has already pulled Bypass to its opposite; this is confirmed before the
        // load so each case really starts from the pair it names.
        ASSERT_FLOAT_EQ (real (*p, ParamIDs::bypass), 1.0f - c.inOutBefore) << c.stored;

        // In the order the plug-in writes its own states (the tree's, by ID): Bypass before In/Out.
        const auto value = juce::String (c.bypassStored, 1);
        // The t46fmt attribute makes this look like one of the plug-in's own states, and the text
        // gives Bypass before In/Out, both holding the same value, so the two switches contradict
        // each other.
        loadState (*p, wrapXmlText (stateText (param (ParamIDs::bass, "0.5") + param (ParamIDs::bypass, value) +
                                                   param (ParamIDs::inOut, value),
                                               "t46fmt=\"1\"")));

        EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), 0.5f) << c.stored;
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::bypass), c.bypassStored) << c.stored;
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::inOut), c.inOutAfter) << c.stored;
        // The value the processor publishes for In/Out matches the parameter, not just the
        // parameter's own value.
        EXPECT_EQ (p->inOutValue.load(), c.inOutAfter) << c.stored;
    }
}

TEST (HostState, NonFiniteValuesTakeTheDefault)
{
    // "1e999" overflows a float to infinity, so all five spellings are non-finite once read.
    for (const char* bad : { "nan", "NaN", "inf", "-inf", "1e999" })
    {
        auto p = makePreparedProcessor();
        setReal (*p, ParamIDs::bass, 0.75f);
        setReal (*p, ParamIDs::amp, 1.0f);
        setReal (*p, ParamIDs::treble, 0.75f);
        // No Amp entry at all: Amp keeps its value.
        loadState (*p, wrapXmlText (stateText (param (ParamIDs::bass, bad) + param (ParamIDs::treble, "-0.5"))));
        // The non-finite Bass falls to 0.0, while the finite Treble in the same state is still
        // taken.
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::bass), 0.0f) << bad;
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::treble), -0.5f) << bad;
        EXPECT_FLOAT_EQ (real (*p, ParamIDs::amp), 1.0f) << bad;
        expectAllFinite (*p, bad);
    }
}

// A change to Output alone is not counted; any number of tone-control changes in one load count
// once; a Circuit entry counts twice; a refused load counts nothing.
TEST (HostState, CircuitChangeIsCountedOnce)
{
    struct Case
    {
        const char* name;
        juce::String children;
        int expectedIncrease;
    };
    const Case cases[] = {
        { "output only", param (ParamIDs::outputDb, "6"), 0 },
        { "bass only", param (ParamIDs::bass, "0.5"), 1 },
        { "bass, treble and source",
          param (ParamIDs::bass, "0.5") + param (ParamIDs::treble, "0.5") + param (ParamIDs::source, "0.5"), 1 },
        // The parameter listener counts a Circuit change of its own.
        { "circuit", param (ParamIDs::circuit, "1"), 2 },
        { "refused", "", 0 },
    };
    for (const auto& c : cases)
    {
        auto p = makePreparedProcessor();
        const int before = p->circuitChangeCount.load();
        // The refused case is chosen by its name, because its empty children would otherwise still
        // form a valid state.
        if (juce::String (c.name) == "refused")
            loadState (*p, juce::MemoryBlock());
        else
            loadState (*p, wrapXmlText (stateText (c.children)));
        EXPECT_EQ (p->circuitChangeCount.load() - before, c.expectedIncrease) << c.name;
    }
}

//==============================================================================
// The loaded-preset record from the state

TEST (HostState, StoredPathOnlyNamesFilesInsideTheBank)
{
    const auto inBank = makeBankPreset ("Keys/Warm.T46Preset");
    auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("t46-outside.T46Preset");
    outside.replaceWithText ("preset");

    // Links inside the bank: to a folder and a file outside it, and to a bank file.
    TempDir outsideFolder;
    (outsideFolder / "Secret.T46Preset").replaceWithText ("preset");
    const auto links = PresetStore::getBankRoot().getChildFile ("Links");
    links.createDirectory();
    // createSymbolicLink is called on the target and makes the link named by its argument, so
    // Links/Out leads to the folder outside the bank.
    outsideFolder.path().createSymbolicLink (links.getChildFile ("Out"), true);
    (outsideFolder / "Secret.T46Preset").createSymbolicLink (links.getChildFile ("Secret.T46Preset"), true);
    // A link inside the bank that leads to a bank file, the only link case that must be accepted.
    inBank.createSymbolicLink (links.getChildFile ("Warm.T46Preset"), true);

    struct Case
    {
        const char* name;
        juce::String path;
        juce::File loaded, missing;
    };
    // A file is loaded only when it exists and is reached without leaving the bank. A file counts
    // as missing only when the path names a place inside the bank that does not exist. Paths that
    // escape, including those through links, yield neither.
    const Case cases[] = {
        { "bank file", "Keys/Warm.T46Preset", inBank, {} },
        { "vanished bank file",
          "Keys/Gone.T46Preset",
          {},
          PresetStore::getBankRoot().getChildFile ("Keys/Gone.T46Preset") },
        { "absolute path", outside.getFullPathName(), {}, {} },
        { "parent escape", "../../t46-outside.T46Preset", {}, {} },
        { "inner parent escape", "Keys/../../../x.T46Preset", {}, {} },
        // Names, not paths: a leading '~', a backslash or a control character is part of a name in
        // the bank (here of files that do not exist), never a way out of it.
        { "home-relative", "~/x.T46Preset", {}, PresetStore::getBankRoot().getFullPathName() + "/~/x.T46Preset" },
        { "backslash",
          "Keys\\Warm.T46Preset",
          {},
          PresetStore::getBankRoot().getFullPathName() + "/Keys\\Warm.T46Preset" },
        { "control character",
          "Keys/Wa\x01rm.T46Preset",
          {},
          PresetStore::getBankRoot().getFullPathName() + "/Keys/Wa\x01rm.T46Preset" },
        { "empty", "", {}, {} },
        { "through a linked folder", "Links/Out/Secret.T46Preset", {}, {} },
        { "missing, through a linked folder", "Links/Out/Gone.T46Preset", {}, {} },
        { "linked file", "Links/Secret.T46Preset", {}, {} },
        { "link to a bank file", "Links/Warm.T46Preset", links.getChildFile ("Warm.T46Preset"), {} },
    };

    for (const auto& c : cases)
    {
        auto p = makePreparedProcessor();
        // The modification time "1700000000000xyz" has trailing letters, to show that its leading
        // digits are still read.
        loadState (*p, wrapXmlText (stateText ({}, "t46_loadedname=\"Warm\" t46_loadedpath=\"" + c.path +
                                                       "\" t46_loadedmtime=\"1700000000000xyz\"")));
        const juce::ScopedLock sl (p->stateLock);
        // The name is kept in every case, even when no file is recorded.
        EXPECT_EQ (p->loadedName, "Warm") << c.name;
        EXPECT_EQ (p->loadedFile, c.loaded) << c.name;
        // The modification time is kept only together with a loaded file; otherwise it is 0.
        EXPECT_EQ (p->loadedModTime, c.loaded != juce::File() ? 1700000000000 : 0) << c.name;
        EXPECT_EQ (p->missingFile, c.missing) << c.name;
        // The missing name repeats the loaded name only when a missing file is recorded.
        EXPECT_EQ (p->missingName, c.missing != juce::File() ? "Warm" : "") << c.name;
    }
    inBank.deleteFile();
    outside.deleteFile();
    // With followSymlinks false, the links are removed without deleting the folder and file they
    // lead to outside the bank.
    links.deleteRecursively (false);
}

TEST (HostState, PresetFromOutsideTheBankSavesNoPath)
{
    auto p = makePreparedProcessor();
    auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("t46-elsewhere.T46Preset");
    outside.replaceWithText ("preset");
    p->setCurrentPreset (outside, "Elsewhere");

    auto xml = unpack (saveState (*p));
    ASSERT_NE (xml, nullptr);
    // The attribute is still written, but it is empty, so no path outside the bank reaches the
    // host.
    EXPECT_TRUE (xml->hasAttribute ("t46_loadedpath"));
    EXPECT_TRUE (xml->getStringAttribute ("t46_loadedpath").isEmpty());
    outside.deleteFile();
}

// The loaded file's whole identity comes from outside text (a project file): it is taken only when
// every part of it reads exactly and it fits the whole second stored beside it; anything else reads
// as a state of an earlier version (no identity, the whole second alone). One that reads but
// describes another file is kept as what SAVE must find, so SAVE refuses.
TEST (HostState, AStoredIdentityIsTakenOnlyWhenEveryPartReadsExactly)
{
    const auto preset = makeBankPreset ("Identity/Warm.T46Preset");
    auto source = makePreparedProcessor();
    source->setCurrentPreset (preset, "Warm");
    // The state written here serves as the template; each case copies it and alters a single
    // attribute.
    const auto written = unpack (saveState (*source));
    ASSERT_NE (written, nullptr);
    ASSERT_TRUE (written->hasAttribute (Product::loadedDigestKey));

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> change;
        bool taken;
    };
    const Case cases[] = {
        { "as written", {}, true },
        { "another file's size and bytes",
          [] (juce::XmlElement& x)
          {
              x.setAttribute (Product::loadedSizeKey, x.getStringAttribute (Product::loadedSizeKey).getIntValue() + 1);
              // Size and digest are changed together, and the digest keeps its full 64 digits, so
              // the identity still reads and is taken, but it describes another file.
              x.setAttribute (Product::loadedDigestKey, juce::String::repeatedString ("0", 64));
          },
          true },
        { "a digest one digit short",
          [] (juce::XmlElement& x) {
              x.setAttribute (Product::loadedDigestKey,
                              x.getStringAttribute (Product::loadedDigestKey).dropLastCharacters (1));
          },
          false },
        { "a size below zero", [] (juce::XmlElement& x) { x.setAttribute (Product::loadedSizeKey, "-6"); }, false },
        { "an inode with a letter in it", [] (juce::XmlElement& x) { x.setAttribute (Product::loadedInodeKey, "12a"); },
          false },
        { "a device beyond 64 bits",
          [] (juce::XmlElement& x) { x.setAttribute (Product::loadedDeviceKey, "18446744073709551616"); }, false },
        { "a change time with blanks",
          [] (juce::XmlElement& x) { x.setAttribute (Product::loadedChangeTimeNsKey, " 1"); }, false },
        { "no device", [] (juce::XmlElement& x) { x.removeAttribute (Product::loadedDeviceKey); }, false },
        { "a time that does not fit the stored second",
          [] (juce::XmlElement& x)
          {
              // Moves the nanosecond time 5 seconds away, so it no longer falls within the stored
              // whole second.
              x.setAttribute (
                  Product::loadedModTimeNsKey,
                  juce::String (x.getStringAttribute (Product::loadedModTimeNsKey).getLargeIntValue() + 5000000000LL));
          },
          false },
    };

    for (const auto& c : cases)
    {
        // A copy, so the template is never altered by an earlier case.
        juce::XmlElement state (*written);
        if (c.change)
            c.change (state);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        auto restored = makePreparedProcessor();
        loadState (*restored, blob);

        const juce::ScopedLock sl (restored->stateLock);
        // The file itself is found in every case; only the identity depends on the case.
        EXPECT_EQ (restored->loadedFile, preset) << c.what;
        EXPECT_EQ (restored->loadedIdentity.isKnown(), c.taken) << c.what;
        // Only an identity that was taken and then changed makes the file look changed on disk.
        // The unchanged identity matches the file, and with no identity only the whole second is
        // compared, which still matches.
        EXPECT_EQ (PresetStore::changedOnDisk (preset, restored->loadedModTime, restored->loadedIdentity),
                   c.change != nullptr && c.taken)
            << c.what;
    }
    preset.deleteFile();
}

TEST (HostState, LoadedNameIsCleanedAndModTimeReadLeniently)
{
    const auto preset = makeBankPreset ("Clean.T46Preset");
    // Leading blanks are skipped and digits are read up to the first other character. Text with no
    // digits gives 0, and a number too large for 64 bits is clamped to the int64 maximum.
    const std::pair<const char*, juce::int64> times[] = { { "1234", 1234 },
                                                          { "  42abc", 42 },
                                                          { "abc", 0 },
                                                          { "", 0 },
                                                          { "99999999999999999999999", 9223372036854775807LL } };
    for (const auto& [text, expected] : times)
    {
        auto p = makePreparedProcessor();
        // The name is stored with blanks around it and with a tab and a line break written as
        // character references; the cleaned name must have neither and must start at "A".
        loadState (*p,
                   wrapXmlText (stateText ({}, "t46_loadedname=\" A&#9;name&#10; \" t46_loadedpath=\"Clean.T46Preset\""
                                               " t46_loadedmtime=\"" +
                                                   juce::String (text) + "\"")));
        const juce::ScopedLock sl (p->stateLock);
        EXPECT_EQ (p->loadedModTime, expected) << text;
        EXPECT_FALSE (p->loadedName.containsAnyOf ("\t\n")) << text;
        EXPECT_TRUE (p->loadedName.startsWith ("A")) << text;
    }
    preset.deleteFile();
}

//==============================================================================
// Seeding the A/B slots after a load

TEST (HostState, LoadOnAnotherThreadSeedsSlotsOnTheMessageThread)
{
    auto p = makePreparedProcessor();
    p->abSlots.slotNames = { juce::String ("old"), juce::String ("old") };
    const auto blob = wrapXmlText (stateText (param (ParamIDs::channelMode, "2"), "t46_loadedname=\"Side\""));

    // The load runs on a plain thread, not the message thread, and is joined before anything is
    // checked.
    std::thread host ([&] { loadState (*p, blob); });
    host.join();
    EXPECT_EQ (p->abSlots.slotNames[0], "old"); // not touched off the message thread

    // Delivers the seeder's pending update at once, as the message thread would, and only then are
    // the slots seeded with the loaded name.
    p->slotSeeder.handleUpdateNowIfNeeded();
    EXPECT_EQ (p->abSlots.slotNames[0], "Side");
    EXPECT_EQ (p->abSlots.slotNames[1], "Side");
    // Seeded in the mode the load put in force, though the audio path has not yet published it.
    EXPECT_EQ (p->abSlots.slotSnapshots[0].channelMode, 2);
}

// An empty loaded name seeds both slots with INIT, and the current slot index is left where it
// was.
TEST (HostState, EmptyLoadedNameSeedsInit)
{
    auto p = makePreparedProcessor();
    p->abSlots.slotNames = { juce::String ("old"), juce::String ("old") };
    p->abSlots.currentSlot = 1;
    loadState (*p, wrapXmlText (stateText (param (ParamIDs::bass, "0.1"))));
    EXPECT_EQ (p->abSlots.slotNames[0], "INIT");
    EXPECT_EQ (p->abSlots.slotNames[1], "INIT");
    EXPECT_EQ (p->abSlots.currentSlot, 1);
}

//==============================================================================
// MATCH went off just before a project or a preset replaced the sound: its commit into OUTPUT was
// asked for, or already computed and waiting for the timer. The new sound keeps its own OUTPUT.

struct ReplaceCase
{
    const char* name;
    bool byHostState; // else a snapshot (a preset, A/B)
    bool computed;    // the audio thread already made the commit
};

// An empty fixture that exists only to run the same test once for each ReplaceCase.
class MatchCommitOnReplace : public testing::TestWithParam<ReplaceCase>
{
};

TEST_P (MatchCommitOnReplace, NeverLandsOnTheNewOutput)
{
    const auto& c = GetParam();
    auto p = makePreparedProcessor();
    setReal (*p, ParamIDs::outputDb, -7.75f);
    // The saved state and the snapshot both hold Output -7.75; Output is then set to 0, so the
    // restore is visible.
    const auto saved = saveState (*p);
    const auto snapshot = p->makeSnapshot ({}, {}, false);
    setReal (*p, ParamIDs::outputDb, 0.0f);

    auto& engine = engineOf (*p);
    auto& result = engine.getMatch().result;
    // The commit is asked for but not yet made. In the computed case the request is cleared
    // instead and a result is filled in as the audio thread would leave it: ready, not yet
    // applied, with an Output of -1.5.
    engine.requests.matchCommit = true;
    if (c.computed)
    {
        engine.requests.matchCommit = false;
        result.outputDb = -1.5f;
        result.applied = false;
        result.ready = true;
    }

    if (c.byHostState)
        loadState (*p, saved);
    else
        p->applySnapshot (snapshot);

    // A block with MATCH off would make a commit still asked for; the timer writes a made one.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // One block and one timer run give each path its chance to act: the request turning into a
    // result, and a waiting result being written into Output.
    p->processBlock (buffer, midi);
    ProcessorTestAccess::runTimer (*p);

    // Output holds the restored -7.75, and neither a waiting result nor a request is left behind.
    EXPECT_FLOAT_EQ (real (*p, ParamIDs::outputDb), -7.75f) << c.name;
    EXPECT_FALSE (result.ready.load()) << c.name;
    EXPECT_FALSE (engine.requests.matchCommit.load()) << c.name;
}

// Each instance is named after its case, so the names must remain valid test identifiers with no
// blanks.
INSTANTIATE_TEST_SUITE_P (HostState, MatchCommitOnReplace,
                          testing::Values (ReplaceCase { "stateWhileAsked", true, false },
                                           ReplaceCase { "stateWhileWaiting", true, true },
                                           ReplaceCase { "snapshotWhileAsked", false, false },
                                           ReplaceCase { "snapshotWhileWaiting", false, true }),
                          [] (const testing::TestParamInfo<ReplaceCase>& testCase)
                          { return std::string (testCase.param.name); });

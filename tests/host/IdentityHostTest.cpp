// What a host sees of the bundle before any audio runs: exported symbols, factory identity,
// buses, latency, tail and the parameter list.

#include "TestHost.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

namespace
{
// Opens the module with dlopen on construction and closes it on destruction, so each test that
// needs raw entry points holds one for its scope.
struct Library
{
    // RTLD_NOW binds every undefined symbol at load time, so a missing dependency makes dlopen
    // fail and leaves handle null instead of failing later at a call. RTLD_LOCAL keeps the
    // module's symbols out of the global lookup.
    void* handle = dlopen (TestHost::moduleFile().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        // When dlopen failed there is nothing to close, so the destructor skips dlclose.
        if (handle != nullptr)
            dlclose (handle);
    }

    // A symbol defined by the module itself, not one found in a library it depends on.
    void* ownSymbol (const char* name) const
    {
        // dlsym on a library handle also searches the libraries that module depends on. The
        // address alone therefore does not say which file defined the symbol.
        void* address = dlsym (handle, name);
        Dl_info info {};
        // dladdr reports the file that holds the address. Returning 0 means no file was found, and
        // the symbol is then treated as not the module's.
        if (address == nullptr || dladdr (address, &info) == 0)
            return nullptr;
        // A symbol that resolves into a dependency yields null here, the same as a symbol that is
        // absent.
        return juce::File (info.dli_fname) == TestHost::moduleFile() ? address : nullptr;
    }
};
} // namespace

TEST (ModuleExports, EntryPointsAndFontFallbacksAreDefinedByTheModule)
{
    Library lib;
    // The assertion stops the test if the module did not load, and dlerror streams the loader's
    // reason into the failure message.
    ASSERT_NE (lib.handle, nullptr) << dlerror();

    for (auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit", "FT_Get_Paint", "FT_Get_Paint_Layers",
                        "FT_Get_Color_Glyph_Paint", "FT_Get_Color_Glyph_ClipBox", "FT_Get_Color_Glyph_Layer",
                        "FT_Get_Colorline_Stops", "FT_Palette_Select" })
        EXPECT_NE (lib.ownSymbol (name), nullptr) << name;
}

// Calls each font fallback with null or zero arguments and expects the "nothing there" result: 0
// from the colour-glyph queries, and 1 from palette select with its output cleared.
TEST (ModuleExports, FontFallbacksReportNoColourGlyphs)
{
    Library lib;
    ASSERT_NE (lib.handle, nullptr);

    using Fn5 = unsigned char (*) (void*, unsigned, void*, void*, void*);
    using Fn4 = unsigned char (*) (void*, unsigned, void*, void*);
    using FnClip = unsigned char (*) (void*, unsigned, void*);
    using FnLayers = unsigned char (*) (void*, void*, void*);
    using FnPaint = unsigned char (*) (void*, void*, void*); // opaque paint passed by value: pointer + bool
    using FnSelect = int (*) (void*, unsigned short, void**);

    // Each cast gives the symbol only the argument count and result width needed for the call.
    // Every argument passed is null or zero.
    EXPECT_EQ (
        reinterpret_cast<Fn5> (lib.ownSymbol ("FT_Get_Color_Glyph_Layer")) (nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ (reinterpret_cast<Fn4> (lib.ownSymbol ("FT_Get_Color_Glyph_Paint")) (nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ (reinterpret_cast<FnClip> (lib.ownSymbol ("FT_Get_Color_Glyph_ClipBox")) (nullptr, 0, nullptr), 0);
    EXPECT_EQ (reinterpret_cast<FnLayers> (lib.ownSymbol ("FT_Get_Paint_Layers")) (nullptr, nullptr, nullptr), 0);
    EXPECT_EQ (reinterpret_cast<FnLayers> (lib.ownSymbol ("FT_Get_Colorline_Stops")) (nullptr, nullptr, nullptr), 0);
    EXPECT_EQ (reinterpret_cast<FnPaint> (lib.ownSymbol ("FT_Get_Paint")) (nullptr, nullptr, nullptr), 0);

    auto select = reinterpret_cast<FnSelect> (lib.ownSymbol ("FT_Palette_Select"));
    ASSERT_NE (select, nullptr);
    EXPECT_EQ (select (nullptr, 0, nullptr), 1);
    // The output pointer starts at a non-null address, so the check after the call proves that
    // select wrote null into it rather than leaving it untouched.
    int dummy = 0;
    void* palette = &dummy;
    EXPECT_EQ (select (nullptr, 3, &palette), 1);
    EXPECT_EQ (palette, nullptr);
}

TEST (FactoryIdentity, VendorNameVersionAndCategories)
{
    const auto desc = TestHost::describe();
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_EQ (desc.name, "T46 Vuzuzazed");
    EXPECT_EQ (desc.manufacturerName, "Korvane");
    EXPECT_EQ (desc.version, "1.1.4");
    EXPECT_EQ (desc.category, "Fx|EQ|Distortion");
    EXPECT_FALSE (desc.isInstrument);

    Library lib;
    ASSERT_NE (lib.handle, nullptr);
    using InitModule = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*)();
    // ModuleEntry receives the library handle and must succeed before GetPluginFactory is called.
    // ModuleExit is called last, after the factory has been released.
    auto entry = reinterpret_cast<InitModule> (lib.ownSymbol ("ModuleEntry"));
    auto exitFn = reinterpret_cast<bool (*)()> (lib.ownSymbol ("ModuleExit"));
    ASSERT_TRUE (entry (lib.handle));
    auto* factory = reinterpret_cast<GetFactory> (lib.ownSymbol ("GetPluginFactory"))();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Korvane");
    // The maker keeps no web site or mail address; a host shows none rather than a made-up one.
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // The flags must equal kUnicode exactly, so any extra flag fails the check.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // The audio module and its controller; the framework's client offers no compatibility class.
    ASSERT_EQ (factory->countClasses(), 2);
    // Categories are listed in the order the factory reports its classes, so index i of
    // getClassInfo is matched against expected[i].
    const char* expected[] = { "Audio Module Class", "Component Controller Class" };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo classInfo {};
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.category, expected[i]);
        EXPECT_STREQ (classInfo.name, "T46 Vuzuzazed");
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
    }
    factory->release();
    exitFn();
}

TEST (HostView, BusesMidiLatencyTailAndBypass)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // Latency is read only after prepareToPlay at 48 kHz with 512-sample blocks. The tail length
    // is read after releaseResources, so it does not depend on preparation.
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 182);
    plugin->releaseResources();
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 2.0);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
}

TEST (HostView, EqualNonEmptyLayoutsAreAcceptedOthersRefused)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    // Each case builds a layout of one input bus and one output bus. Equal mono or equal stereo is
    // accepted, and a mono/stereo mismatch in either direction is refused.
    struct Case
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostView, TheFirstThirteenParametersInOrder)
{
    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* name;
        int steps; // VST3 shows the float parameters as continuous; their intervals are checked in the unit tests
        float defaultValue;
        bool automatable;
    };
    // The step count JUCE reports for a parameter without discrete steps. The float parameters are
    // compared against it rather than against a fixed number.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    // Switches report 2 steps. Load, Circuit and Channel Mode report 6, 3 and 5. Defaults are
    // normalised, so In/Out's 1.0 is its on position.
    const Expected expected[] = {
        { "Bass", continuous, 0.5f, true },
        { "Treble", continuous, 0.5f, true },
        { "Shelf", continuous, 0.0f, true },
        { "Source Ohms", continuous, 0.0f, true },
        { "Input dB", continuous, 0.5f, true },
        { "Output dB", continuous, 0.5f, true },
        { "In/Out", 2, 1.0f, true },
        { "Bypass", 2, 0.0f, true },
        { "Match", 2, 0.0f, false },
        { "Amp", 2, 0.0f, false },
        { "Load", 6, 0.0f, true },
        { "Circuit", 3, 0.0f, true },
        { "Channel Mode", 5, 0.0f, false },
    };

    const auto& params = plugin->getParameters();
    // More parameters may follow, and only the first thirteen are checked in this order.
    ASSERT_GE (params.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        const auto& e = expected[i];
        auto* p = params[i];
        // The failure message carries the index, because a wrong name gives no other clue to which
        // slot it came from.
        EXPECT_EQ (p->getName (128), e.name) << i;
        EXPECT_EQ (p->getNumSteps(), e.steps) << e.name;
        EXPECT_NEAR (p->getDefaultValue(), e.defaultValue, 1e-6) << e.name;
        EXPECT_EQ (p->isAutomatable(), e.automatable) << e.name;
    }
}

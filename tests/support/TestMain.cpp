// Test entry point shared by the unit tests and the VST3 host tests.
//
// Before anything else it points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary
// folder, so no test can read or write a real user's presets, settings or MIDI maps. The folder
// is removed when the run ends.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{
std::filesystem::path makeIsolatedHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "t46-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    const auto home = makeIsolatedHome();
    if (home.empty())
    {
        std::cerr << "could not create a temporary HOME; refusing to run against the real one\n";
        return 2;
    }
    std::filesystem::create_directories (home / ".local" / "share");
    std::filesystem::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}

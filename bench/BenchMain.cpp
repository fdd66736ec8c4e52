// Benchmark entry point. Building a processor writes the startup Default into the user's preset
// bank, so before anything else HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point at a fresh temporary
// folder, removed when the run ends. The framework stays initialised for the whole run.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "t46-bench-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::cerr << "could not create a temporary HOME; refusing to run against the real one\n";
        return 2;
    }
    const std::filesystem::path home = pattern;
    std::filesystem::create_directories (home / ".local" / "share");
    std::filesystem::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}

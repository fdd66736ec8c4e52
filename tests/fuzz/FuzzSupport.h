#pragma once

// Shared set-up of the fuzz targets: a temporary HOME of their own (the plug-in writes its bank,
// maps and settings below it), the framework initialised once, and the small helpers the targets
// share. A target stops the run with abort() when a reader breaks one of its promises, so that the
// fuzzer records the input like any crash.

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz
{
inline std::filesystem::path& home()
{
    static std::filesystem::path path;
    return path;
}

// Call once from LLVMFuzzerInitialize, before anything touches the plug-in's code.
inline void isolateHomeAndStartFramework()
{
    // In memory where possible: the plug-in's writers sync every file they write, and a run writes
    // many thousands.
    std::error_code ec;
    const auto base = std::filesystem::is_directory ("/dev/shm", ec) ? std::filesystem::path ("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "t46-fuzz-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::fprintf (stderr, "could not create a temporary HOME\n");
        std::abort();
    }
    home() = pattern;
    std::filesystem::create_directories (home() / ".local" / "share");
    std::filesystem::create_directories (home() / ".config");
    setenv ("HOME", home().c_str(), 1);
    setenv ("XDG_DATA_HOME", (home() / ".local" / "share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
    std::atexit (
        []
        {
            std::error_code ec;
            std::filesystem::remove_all (home(), ec);
        });

    // Kept for the whole run; the process ends without tearing it down.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

inline juce::File scratchFile (const char* name)
{
    return juce::File (juce::String (home().c_str())).getChildFile ("scratch").getChildFile (name);
}

inline void writeInput (const juce::File& file, const uint8_t* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "could not write the input file %s\n", file.getFullPathName().toRawUTF8());
        std::abort();
    }
}

// Inputs that do not start with the binary wrapper's mark are wrapped with their exact length, so
// the fuzzer can work on the XML text without keeping the length field right.
inline juce::MemoryBlock wrappedUnlessWrapped (const uint8_t* data, size_t size)
{
    juce::MemoryBlock block;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        block.append (data, size);
        return block;
    }
    const auto length = static_cast<juce::uint32> (size);
    block.append ("VC2!", 4);
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    block.append (&littleEndian, 4);
    block.append (data, size);
    block.append ("", 1);
    return block;
}

[[noreturn]] inline void broken (const char* promise)
{
    std::fprintf (stderr, "broken promise: %s\n", promise);
    std::fflush (stderr);
    std::abort();
}

// Lets posted messages and timers of the framework run, so nothing piles up between inputs.
inline void drainMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }
} // namespace fuzz

#pragma once

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of a
// tool that builds processors, so the user's bank, MIDI maps and settings are never read or
// touched. The folder is removed when the object goes away.

#include <cstdlib>
#include <filesystem>
#include <string>

class IsolatedHome
{
public:
    explicit IsolatedHome (const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string (prefix) + "-XXXXXX")).string();
        if (mkdtemp (pattern.data()) == nullptr)
            return;
        home = pattern;
        std::filesystem::create_directories (home / ".local" / "share");
        std::filesystem::create_directories (home / ".config");
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }

    ~IsolatedHome()
    {
        std::error_code ec;
        if (!home.empty())
            std::filesystem::remove_all (home, ec);
    }

    IsolatedHome (const IsolatedHome&) = delete;
    IsolatedHome& operator= (const IsolatedHome&) = delete;

    // False when no temporary folder could be made; the environment is then unchanged.
    bool isReady() const { return !home.empty(); }

private:
    std::filesystem::path home;
};

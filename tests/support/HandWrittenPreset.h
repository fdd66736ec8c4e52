#pragma once

// A preset in the framework's binary wrapper ("VC2!", the XML's length, the XML, a closing zero),
// written by hand, for test programs that plant a bank without linking the preset store. It sets
// BASS and a note, so a test can tell the planted presets apart by sound and by description.

#include <filesystem>
#include <fstream>
#include <string>

inline bool writeHandWrittenPreset (const std::filesystem::path& p, const std::string& bass, const std::string& note)
{
    std::error_code ec;
    std::filesystem::create_directories (p.parent_path(), ec);
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <T46 fmt=\"1\"><PARAM id=\"kv_t46_bass_s\" "
                            "value=\"" +
                            bass + "\"/><EXTRA id=\"t46_presetnote\" value=\"" + note + "\"/></T46>";
    std::string out = "VC2!";
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<char> ((xml.size() >> (8 * i)) & 0xff));
    out += xml;
    out.push_back ('\0');
    std::ofstream file (p, std::ios::binary);
    file << out;
    return static_cast<bool> (file.flush());
}

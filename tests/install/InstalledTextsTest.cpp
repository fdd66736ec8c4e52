// What the user guides and the READMEs tell a user about where things are, held against where the
// plug-in and the installs really look and what they really do. A statement here is what a reader
// takes as one: a paragraph, a list item or a table row.

#include "InstallTestSupport.h"

#include "ui/editor/UserGuides.h"

#include <algorithm>

namespace
{
using namespace install_test;

struct Text
{
    juce::String name;
    juce::String text;
};

// The README an install writes, for one kind of prefix (local, usr, home, other) with the plug-in
// where hosts look or not (found, unfound): the template's lines marked "[[tags]]" belong where one
// of their tags holds.
juce::String readmeFor (const juce::StringArray& tags)
{
    juce::StringArray lines;
    for (const auto& line :
         juce::StringArray::fromLines (sourceDir().getChildFile ("packaging/README-prefix.md.in").loadFileAsString()))
    {
        if (!line.startsWith ("[["))
        {
            lines.add (line);
            continue;
        }
        const auto marked = juce::StringArray::fromTokens (
            line.fromFirstOccurrenceOf ("[[", false, false).upToFirstOccurrenceOf ("]]", false, false), ",", "");
        if (std::any_of (tags.begin(), tags.end(), [&] (const auto& tag) { return marked.contains (tag); }))
            lines.add (line.fromFirstOccurrenceOf ("]]", false, false).trimStart());
    }
    return lines.joinIntoString ("\n");
}

// Every text a user reads about the installs: the three guides, the source tree's README, the
// package's README and the README each kind of prefix gets.
std::vector<Text> texts()
{
    std::vector<Text> all;
    for (const auto* path :
         { "docs/guide/en.md", "docs/guide/de.md", "docs/guide/ja.md", "README.md", "packaging/README.md" })
        all.push_back ({ path, sourceDir().getChildFile (path).loadFileAsString() });
    for (const auto* tags :
         { "local,found", "usr,found", "home,unfound", "home,found", "other,unfound", "other,found" })
        all.push_back ({ juce::String ("the README of a prefix of kind ") + tags,
                         readmeFor (juce::StringArray::fromTokens (tags, ",", "")) });
    return all;
}

// A blank line, a list item, a table row or a heading starts a statement.
bool opensStatement (const juce::String& line)
{
    const auto number = line.initialSectionContainingOnly ("0123456789");
    return line.isEmpty() || line.startsWith ("- ") || line.startsWith ("|") || line.startsWith ("#") ||
           (number.isNotEmpty() && line.substring (number.length()).startsWith (". "));
}

juce::StringArray statements (const juce::String& text)
{
    juce::StringArray found;
    juce::String current;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto trimmed = line.trim();
        if (opensStatement (trimmed) && current.trim().isNotEmpty())
        {
            found.add (current.trim());
            current.clear();
        }
        current << trimmed << " ";
    }
    if (current.trim().isNotEmpty())
        found.add (current.trim());
    return found;
}

// ~/.local/share is the user's data folder only while $XDG_DATA_HOME is unset: the bank, the guides
// and the Trash all move with it, so a text that names the one names the other.
TEST (InstalledTexts, EveryMentionOfTheDataFolderNamesXdgDataHomeToo)
{
    for (const auto& t : texts())
        for (const auto& s : statements (t.text))
        {
            if (s.contains ("~/.local/share"))
            {
                EXPECT_TRUE (s.contains ("$XDG_DATA_HOME")) << t.name << ":\n" << s;
            }
        }
}

// Where MENU > Manuals answers that a guide is not installed, the text says where it looked: after
// an install into another prefix the guides are installed, only not there.
TEST (InstalledTexts, TheManualsAnswerIsExplainedWithEveryFolderTheWindowSearches)
{
    juce::StringArray searched { "~/.local/share" };
    const auto folders = UserGuides::searchFolders();
    for (int i = 1; i < folders.size(); ++i)
        searched.add (folders[i].getFullPathName());

    int explained = 0;
    for (const auto& t : texts())
        for (const auto& s : statements (t.text))
            if (s.contains ("that guide is not installed yet"))
            {
                ++explained;
                for (const auto& folder : searched)
                    EXPECT_TRUE (s.contains (folder)) << t.name << " does not name " << folder << ":\n" << s;
            }
    EXPECT_GE (explained, 3) << "the guides' troubleshooting entries were not found";
}

// Where a guide tells how the factory presets reach a bank, it names the installs that add to a
// bank that exists (an install into ~/.local, scripts/install --user --add-factory-presets): the
// plug-in itself never does, but those do.
TEST (InstalledTexts, TheGuidesNameTheInstallsThatAddToABankThatExists)
{
    const std::pair<const char*, const char*> sections[] = {
        { "docs/guide/en.md", "## Factory presets" },
        { "docs/guide/de.md", "## Werkspresets" },
        { "docs/guide/ja.md", "## ファクトリープリセット" },
    };
    for (const auto& [path, heading] : sections)
    {
        const auto text = sourceDir().getChildFile (path).loadFileAsString();
        const auto headingLine = juce::String::fromUTF8 (heading) + "\n";
        ASSERT_TRUE (text.contains (headingLine)) << path;
        const auto section = statements (text.fromFirstOccurrenceOf (headingLine, false, false));
        ASSERT_FALSE (section.isEmpty()) << path;
        for (const auto* way : { "~/.local", "--add-factory-presets" })
            EXPECT_TRUE (section[0].contains (way)) << path << " does not name " << way << ":\n" << section[0];
    }
}
} // namespace

// The Debian package as apt will see it: its control fields, where every file lies and with which
// owner and mode, the checksums it carries, and the factory bank and guides it ships.

#include "InstallTestSupport.h"

#include "presets/FactorySource.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace
{
using namespace install_test;

struct Entry
{
    juce::String mode, owner, path; // path as dpkg-deb lists it ("./usr/...")
};

// `dpkg-deb -c`: mode, owner/group, size, date, time, then the path (which may hold blanks).
std::vector<Entry> listPackage()
{
    const auto listing = run ({ "dpkg-deb", "-c", packageFile().getFullPathName() });
    EXPECT_EQ (listing.exitCode, 0) << listing.output;
    std::vector<Entry> entries;
    for (const auto& line : juce::StringArray::fromLines (listing.output))
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if (tokens.size() < 6)
            continue;
        Entry e { tokens[0], tokens[1], {} };
        // The path starts after the fifth field.
        int at = 0;
        for (int field = 0; field < 5; ++field)
            at = line.indexOf (at, tokens[field]) + tokens[field].length();
        e.path = line.substring (at).trimStart();
        entries.push_back (e);
    }
    return entries;
}

std::map<juce::String, juce::String> controlFields()
{
    std::map<juce::String, juce::String> fields;
    juce::String key;
    for (const auto& line : juce::StringArray::fromLines (packageControl().getChildFile ("control").loadFileAsString()))
    {
        if (line.startsWithChar (' '))
            fields[key] << "\n" << line.substring (1);
        else if (line.contains (":"))
        {
            key = line.upToFirstOccurrenceOf (":", false, false);
            fields[key] = line.fromFirstOccurrenceOf (":", false, false).trim();
        }
    }
    return fields;
}

class Package : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (packageFile().existsAsFile()) << "the set-up built no package"; }
};

TEST_F (Package, ControlFieldsNameTheProductItsLibrariesAndSection)
{
    auto f = controlFields();
    EXPECT_EQ (f["Package"], "t46-vuzuzazed");
    EXPECT_EQ (f["Version"], T46_VERSION);
    EXPECT_EQ (f["Architecture"], "amd64");
    EXPECT_TRUE (f["Maintainer"].isNotEmpty());
    EXPECT_EQ (f["Section"], "sound");
    EXPECT_EQ (f["Priority"], "optional");
    EXPECT_TRUE (f["Description"].startsWith ("valve tone-control stage as a VST3 effect plug-in\n"))
        << f["Description"];
    EXPECT_GT (f["Installed-Size"].getIntValue(), 1000);
    EXPECT_EQ (packageFile().getFileName(), juce::String ("t46-vuzuzazed_") + T46_VERSION + "_amd64.deb");

    // The libraries the module links, with the versions dpkg-shlibdeps found, and the X libraries
    // the window opens at run time.
    const auto depends = f["Depends"];
    for (auto* library : { "libc6 (>= ", "libstdc++6 (>= ", "libfreetype6", "libexpat1", "libx11-6", "libxext6" })
        EXPECT_TRUE (depends.contains (library)) << library << " missing from: " << depends;
    EXPECT_TRUE (f["Recommends"].contains ("xdg-utils")) << f["Recommends"];
    EXPECT_EQ (f["Suggests"], "zenity | kdialog");

    // An audio plug-in has no use for the network: no curl, and none of what curl pulls in.
    for (auto* field : { "Depends", "Recommends" })
        for (auto* library : { "libcurl", "libssl", "libgnutls", "libkrb5", "libldap", "libssh" })
            EXPECT_FALSE (f[field].contains (library)) << library << " in " << field << ": " << f[field];
}

// The libraries the module needs: those it links (readelf's NEEDED entries), and those it opens at
// run time, whose names it carries as text (the window's X extensions, the D-Bus library).
struct ModuleLibraries
{
    juce::StringArray linked, opened;
};

ModuleLibraries moduleLibraries()
{
    ModuleLibraries libraries;
    const auto module =
        packageRoot().getChildFile ("usr/lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so");
    const auto dynamic = run ({ "readelf", "--dynamic", "--wide", module.getFullPathName() });
    for (const auto& line : juce::StringArray::fromLines (dynamic.output))
        if (line.contains ("(NEEDED)"))
            libraries.linked.add (
                line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));

    juce::MemoryBlock data;
    module.loadFileAsData (data);
    const auto* bytes = static_cast<const char*> (data.getData());
    std::string text;
    for (size_t i = 0; i <= data.getSize(); ++i)
    {
        const char c = i < data.getSize() ? bytes[i] : '\0';
        if (c != '\0')
        {
            text += c;
            continue;
        }
        const juce::String name (text);
        text.clear();
        const auto stem = name.upToFirstOccurrenceOf (".so.", false, false);
        if (name.startsWith ("lib") && name.contains (".so.") &&
            stem.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-") &&
            name.fromFirstOccurrenceOf (".so.", false, false).containsOnly ("0123456789.") &&
            !libraries.linked.contains (name))
            libraries.opened.addIfNotAlreadyThere (name);
    }
    return libraries;
}

// The Debian package that holds a library on this machine (the build's), as dpkg -S says.
juce::String packageOf (const juce::String& soname)
{
    const auto r = run ({ "dpkg-query", "--search", "*x86_64-linux-gnu/" + soname });
    return r.output.upToFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (",", false, false).trim();
}

juce::StringArray packagesIn (const juce::String& field)
{
    juce::StringArray names;
    for (auto alternative : juce::StringArray::fromTokens (field, ",|", ""))
        names.add (
            alternative.trim().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (":", false, false));
    return names;
}

// Every library the module opens at run time is named by the control file: in Depends where the
// window cannot do without it (libX11, libXext), else in Recommends or as what a Depends package
// depends on itself (libxcb1 comes with libx11-6); and every library Recommends names is one the
// module opens. Only the framework's screen-saver switch opens libXss, and the plug-in never uses
// it.
TEST_F (Package, TheControlFieldsNameEveryLibraryTheModuleOpensAtTheStrengthItNeeds)
{
    auto f = controlFields();
    const auto depends = packagesIn (f["Depends"]);
    const auto recommends = packagesIn (f["Recommends"]);
    juce::StringArray comesWithDepends;
    for (const auto& package : depends)
        comesWithDepends.addArray (
            packagesIn (run ({ "dpkg-query", "--show", "--showformat=${Depends}", package }).output));

    const auto libraries = moduleLibraries();
    ASSERT_TRUE (libraries.opened.contains ("libX11.so.6")) << libraries.opened.joinIntoString (" ");
    const juce::StringArray required { "libX11.so.6", "libXext.so.6" };
    const juce::StringArray neverOpened { "libXss.so.1" };
    juce::StringArray openedPackages;
    for (const auto& soname : libraries.opened)
    {
        if (neverOpened.contains (soname))
            continue;
        const auto package = packageOf (soname);
        ASSERT_TRUE (package.isNotEmpty()) << "no package of this machine holds " << soname;
        openedPackages.add (package);
        if (required.contains (soname))
        {
            EXPECT_TRUE (depends.contains (package)) << package << " (" << soname << ") missing from Depends";
        }
        else
        {
            EXPECT_TRUE (recommends.contains (package) || depends.contains (package) ||
                         comesWithDepends.contains (package))
                << package << " (" << soname << ") missing from Recommends: " << f["Recommends"];
        }
    }
    for (const auto& package : recommends)
    {
        if (package.startsWith ("lib"))
        {
            EXPECT_TRUE (openedPackages.contains (package))
                << package << " is recommended, but the module opens none of it";
        }
    }
}

// The texts that list the libraries the module links name each of them: the copyright file's list
// of run-time libraries (their packages) and docs/release.md's account of `readelf -d`.
TEST_F (Package, TheTextsThatListTheLinkedLibrariesNameEveryOne)
{
    const auto libraries = moduleLibraries();
    ASSERT_FALSE (libraries.linked.isEmpty());
    const auto copyright = sourceDir().getChildFile ("packaging/copyright").loadFileAsString();
    const auto runTime = copyright.fromFirstOccurrenceOf ("The libraries the module loads at run time", false, false)
                             .upToFirstOccurrenceOf ("are not part of this", false, false);
    const auto release = sourceDir().getChildFile ("docs/release.md").loadFileAsString();
    const auto readelf = release.fromFirstOccurrenceOf ("`readelf -d` of the module lists", false, false)
                             .upToFirstOccurrenceOf (";", false, false)
                             .replaceCharacter ('\n', ' ');
    ASSERT_TRUE (runTime.isNotEmpty() && readelf.isNotEmpty());
    for (const auto& soname : libraries.linked)
    {
        if (soname.startsWith ("ld-linux"))
        {
            EXPECT_TRUE (readelf.contains ("the loader")) << readelf;
            continue;
        }
        const auto package = packageOf (soname);
        EXPECT_TRUE (runTime.contains (package + ",") || runTime.contains (package + " "))
            << package << " missing from:\n"
            << runTime;
        EXPECT_TRUE (readelf.contains (soname.upToFirstOccurrenceOf (".so", false, false)))
            << soname << " missing from:\n"
            << readelf;
    }
}

// What the module asks of the dynamic loader and what it carries, as lintian reads it: only the
// libraries it uses, a read-only relocation table bound at load time, the fortified string and
// memory calls, and no compiler notes.
TEST_F (Package, TheModuleIsHardenedLinksNoNetworkLibraryAndCarriesNoCompilerNotes)
{
    const auto module = packageRoot()
                            .getChildFile ("usr/lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so")
                            .getFullPathName();
    const auto dynamic = run ({ "readelf", "--dynamic", "--wide", module });
    ASSERT_EQ (dynamic.exitCode, 0) << dynamic.output;
    EXPECT_TRUE (dynamic.output.contains ("(NEEDED)")) << dynamic.output;
    for (auto* library : { "libcurl", "libssl", "libcrypto", "libgnutls", "libwebkit", "libgtk" })
        EXPECT_FALSE (dynamic.output.contains (library)) << library << " is linked:\n" << dynamic.output;

    const auto sections = run ({ "readelf", "--section-headers", "--program-headers", "--wide", module });
    ASSERT_EQ (sections.exitCode, 0) << sections.output;
    EXPECT_FALSE (sections.output.contains (" .comment ")) << "the compilers' version notes are left in";

    if (!T46_HARDENED)
        GTEST_SKIP() << "this tree is built without dpkg-buildflags' hardening (see cmake/Hardening.cmake)";
    EXPECT_TRUE (sections.output.contains ("GNU_RELRO")) << "no read-only relocations";
    EXPECT_TRUE (dynamic.output.contains ("BIND_NOW")) << "relocations are not bound at load time";
    const auto symbols = run ({ "readelf", "--dyn-syms", "--wide", module });
    ASSERT_EQ (symbols.exitCode, 0) << symbols.output;
    EXPECT_TRUE (symbols.output.contains ("_chk@")) << "no fortified call (_FORTIFY_SOURCE)";
}

// The documents a musician finds in /usr/share/doc: the short README of packaging/, not the
// developers' one, and the package's changelog, compressed as Debian's tools do and at the
// package's version.
TEST_F (Package, DocumentsAreTheMusiciansReadmeAndTheChangelogAtThePackagesVersion)
{
    const auto doc = packageRoot().getChildFile ("usr/share/doc/t46-vuzuzazed");
    EXPECT_TRUE (
        doc.getChildFile ("README.md").hasIdenticalContentTo (sourceDir().getChildFile ("packaging/README.md")));

    const auto changelog = doc.getChildFile ("changelog.gz");
    ASSERT_TRUE (changelog.existsAsFile());
    juce::MemoryBlock header;
    ASSERT_TRUE (changelog.loadFileAsData (header));
    ASSERT_GT (header.getSize(), 8u);
    // gzip with neither a file name (flag 0x08) nor a time stamp (bytes 4-7) in its header.
    const auto* bytes = static_cast<const unsigned char*> (header.getData());
    EXPECT_EQ (bytes[3] & 0x08, 0) << "a file name in the gzip header";
    EXPECT_EQ (bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << "a time stamp in the gzip header";

    const auto unpacked = run ({ "gzip", "-dc", changelog.getFullPathName() });
    ASSERT_EQ (unpacked.exitCode, 0) << unpacked.output;
    EXPECT_EQ (unpacked.output, sourceDir().getChildFile ("packaging/changelog").loadFileAsString());
    EXPECT_TRUE (unpacked.output.startsWith (juce::String ("t46-vuzuzazed (") + T46_VERSION + ") ")) << unpacked.output;
}

TEST_F (Package, FilesLieWhereHostsAndThePlugInLookOwnedByRootWithReleaseModes)
{
    const auto entries = listPackage();
    ASSERT_FALSE (entries.empty());

    // Nothing outside the product's own folders (and the folders leading to them).
    const juce::StringArray owned { "./usr/lib/vst3/T46 Vuzuzazed.vst3/", "./usr/share/Korvane/T46 Vuzuzazed/",
                                    "./usr/share/doc/t46-vuzuzazed/" };
    const juce::StringArray parents {
        "./", "./usr/", "./usr/lib/", "./usr/lib/vst3/", "./usr/share/", "./usr/share/Korvane/", "./usr/share/doc/"
    };
    juce::StringArray files;
    for (const auto& e : entries)
    {
        const bool inside =
            std::any_of (owned.begin(), owned.end(), [&] (const auto& p) { return e.path.startsWith (p); });
        EXPECT_TRUE (inside || parents.contains (e.path)) << e.path;
        EXPECT_EQ (e.owner, "root/root") << e.path;
        if (e.path.endsWithChar ('/'))
            EXPECT_EQ (e.mode, "drwxr-xr-x") << e.path;
        else
        {
            // Regular files only (no links), readable by all, executable by none: the module is
            // loaded by hosts, never run.
            EXPECT_EQ (e.mode, "-rw-r--r--") << e.path;
            files.add (e.path.substring (2));
        }
    }

    for (auto* required : { "usr/lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so",
                            "usr/share/doc/t46-vuzuzazed/copyright", "usr/share/doc/t46-vuzuzazed/README.md",
                            "usr/share/doc/t46-vuzuzazed/changelog.gz" })
        EXPECT_TRUE (files.contains (required)) << required;

    // The whole factory bank as the build wrote it, and the mark that makes it the folder new
    // banks are seeded from, nothing more.
    juce::StringArray presets;
    for (const auto& file : files)
        if (file.startsWith ("usr/share/Korvane/T46 Vuzuzazed/Presets/"))
            presets.add (file.fromFirstOccurrenceOf ("Presets/", false, false));
    presets.sort (false);
    auto expected = relativeFiles (factoryPresetsInBuild(), "*.T46Preset");
    EXPECT_FALSE (expected.isEmpty());
    expected.add (FactorySource::markName());
    expected.sort (false);
    EXPECT_EQ (presets, expected);
}

TEST_F (Package, ChecksumsCoverEveryFileAndMatchIt)
{
    std::map<juce::String, juce::String> listed; // path below the root -> MD5 as listed
    for (const auto& line : juce::StringArray::fromLines (packageControl().getChildFile ("md5sums").loadFileAsString()))
        if (line.isNotEmpty())
            listed[line.substring (34)] = line.substring (0, 32);

    const auto files = relativeFiles (packageRoot());
    juce::StringArray keys;
    for (const auto& [path, sum] : listed)
        keys.add (path);
    keys.sort (false);
    EXPECT_EQ (keys, files);

    // md5sum itself, over the unpacked files.
    juce::StringArray command { "md5sum", "--" };
    for (const auto& path : files)
        command.add (packageRoot().getChildFile (path).getFullPathName());
    const auto sums = run (command);
    ASSERT_EQ (sums.exitCode, 0) << sums.output;
    const auto prefix = packageRoot().getFullPathName() + "/";
    for (const auto& line : juce::StringArray::fromLines (sums.output))
        if (line.isNotEmpty())
        {
            const auto path = line.substring (34).fromFirstOccurrenceOf (prefix, false, false);
            EXPECT_EQ (listed[path], line.substring (0, 32)) << path;
        }
}

// The licences of the fonts reach the files that embed them, as Debian's tools read the installed
// copyright file (python3-debian's DEP-5 reader): each file gets the licence of the last Files
// paragraph that matches its installed path, and that must name the licence of every font inside
// it. The reader splits Files patterns at blanks, so a pattern holding a path's blank would match
// nothing and leave the module and the guides with the catch-all paragraph alone.
TEST_F (Package, CopyrightGivesEachFileTheLicencesOfTheFontsItEmbeds)
{
    struct FontLicence
    {
        const char* fontPrefix; // as the font's family or PDF name begins
        const char* licence;    // the short name the copyright file uses
    };
    static constexpr FontLicence kFontLicences[] {
        { "Inter", "OFL-1.1" },
        { "BIZ", "OFL-1.1" },
        { "DejaVu", "bitstream-vera" },
    };

    const auto report =
        run ({ T46_SYSTEM_PYTHON, sourceDir().getChildFile ("tests/install/copyright_licences.py").getFullPathName(),
               packageRoot().getChildFile ("usr/share/doc/t46-vuzuzazed/copyright").getFullPathName(),
               packageRoot().getFullPathName() });
    ASSERT_EQ (report.exitCode, 0) << "the copyright reader failed (python3-debian is installed by scripts/setup):\n"
                                   << report.output;

    std::map<juce::String, juce::StringArray> licences, fonts; // installed path -> licences / fonts
    for (const auto& line : juce::StringArray::fromLines (report.output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields[0] == "file" && fields.size() == 3)
            licences[fields[1]] = juce::StringArray::fromTokens (fields[2].replace (" and ", "\t"), "\t", "");
        else if (fields[0] == "font" && fields.size() == 3)
            fonts[fields[1]].add (fields[2]);
        else if (line.isNotEmpty())
            ADD_FAILURE() << "copyright file: " << line; // an unmatched pattern, a licence without text or notice
    }
    ASSERT_FALSE (licences.empty()) << report.output;

    for (const auto& [path, names] : licences)
        EXPECT_TRUE (names.contains ("GPL-3")) << path << ": " << names.joinIntoString (" and ");

    // The module compiles in the framework's modules it links and, through the VST3 client, parts of
    // the VST3 SDK: it must carry the licence Debian's copyright file of juce-modules-source gives
    // each of them (ISC for juce_core, juce_events and juce_audio_basics, BSD-3-clause for the SDK's
    // base/, ...), with its notices and text (the reader above names a missing one).
    juce::StringArray sources;
    for (const auto& name : juce::StringArray::fromTokens (T46_JUCE_LINKED_MODULES, ",", ""))
        sources.add ("modules/" + name + "/" + name + ".cpp");
    for (const auto* part : { "VST3_SDK/base/source/fobject.cpp", "VST3_SDK/pluginterfaces/base/funknown.cpp",
                              "VST3_SDK/public.sdk/source/vst/vstbus.cpp", "pslextensions/ipslviewembedding.h" })
        sources.add (juce::String ("modules/juce_audio_processors/format_types/") + part);
    juce::StringArray command { T46_SYSTEM_PYTHON,
                                sourceDir().getChildFile ("tests/install/copyright_licences.py").getFullPathName(),
                                "--sources", "/usr/share/doc/juce-modules-source/copyright" };
    command.addArray (sources);
    const auto upstream = run (command);
    ASSERT_EQ (upstream.exitCode, 0) << upstream.output;
    const juce::String module = "usr/lib/vst3/T46 Vuzuzazed.vst3/Contents/x86_64-linux/T46 Vuzuzazed.so";
    int parts = 0;
    for (const auto& line : juce::StringArray::fromLines (upstream.output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() != 3 || fields[0] != "source")
            continue;
        ++parts;
        EXPECT_NE (fields[2], "none") << fields[1];
        for (const auto& licence : juce::StringArray::fromTokens (fields[2].replace (" and ", "\t"), "\t", ""))
            EXPECT_TRUE (licences[module].contains (licence))
                << "the module holds " << fields[1] << " (" << licence << ") but gets "
                << licences[module].joinIntoString (" and ");
    }
    EXPECT_EQ (parts, sources.size()) << upstream.output;

    for (const auto& [path, embedded] : fonts)
        for (const auto& font : embedded)
        {
            const auto* known = std::find_if (std::begin (kFontLicences), std::end (kFontLicences),
                                              [&] (const FontLicence& f) { return font.startsWith (f.fontPrefix); });
            if (known == std::end (kFontLicences))
            {
                ADD_FAILURE() << path << " embeds " << font << ", whose licence this test does not know";
                continue;
            }
            EXPECT_TRUE (licences[path].contains (known->licence))
                << path << " embeds " << font << " but gets " << licences[path].joinIntoString (" and ");
        }

    // What the fonts are found in: the module draws the window with Inter, and every guide embeds
    // the fonts it is set in. A file whose fonts were not found would pass the check above unseen.
    EXPECT_TRUE (fonts[module].contains ("Inter")) << fonts[module].joinIntoString (", ");
    if (guidesExpected)
    {
        for (const auto& name : guideNames())
            EXPECT_FALSE (fonts["usr/share/Korvane/T46 Vuzuzazed/User Guides/" + name].isEmpty()) << name;
    }
}

// The guides come from their own build step, which needs its tools; a build without them has no
// guides to ship, and this test says so instead of failing.
TEST_F (Package, CarriesTheSixUserGuides)
{
    T46_REQUIRE_BUILT_GUIDES();
    const auto folder = productShare (packageRoot().getChildFile ("usr")).getChildFile ("User Guides");
    for (const auto& name : guideNames())
    {
        const auto packaged = folder.getChildFile (name);
        ASSERT_TRUE (packaged.existsAsFile()) << name;
        EXPECT_TRUE (packaged.hasIdenticalContentTo (guidesInBuild().getChildFile (name))) << name;
    }
}
} // namespace

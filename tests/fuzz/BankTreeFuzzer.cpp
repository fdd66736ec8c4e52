// Fuzzes the bank as a tree of folders, presets, links and other files with hostile names, as an
// unpacked preset pack or another program can leave it. The input is a list of entries separated by
// zero bytes; each is one byte of kind and a path of raw name bytes ('/' between components). The
// tree is planted below the bank root by bytes, then listed, indexed, counted and searched, and
// every place the plug-in names is checked: inside the bank, leading back to itself, and a host
// state with a listed preset loaded brings it back. Nothing outside the bank may change.

#include "FuzzSupport.h"

#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/NameText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
PluginProcessor* processor = nullptr;
std::string rootPath, canaryPath, canaryBytes, presetBytes;

constexpr size_t kMaxEntries = 48;
constexpr size_t kMaxDepth = 6;
constexpr size_t kMaxNameBytes = 255;

// Link targets a hostile tree might hold: out of the bank, up, to itself, to nothing.
const char* const kLinkTargets[] = { "/etc", "..", "../../..", ".", "Nowhere.T46Preset", "/dev/zero" };

void plantEntry (unsigned char kind, const std::string& path)
{
    // Components as raw bytes; empty, "." and ".." components are dropped so the tree stays in the
    // bank (links are the way out being tested).
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size() && parts.size() < kMaxDepth)
    {
        const auto slash = path.find ('/', start);
        auto part = path.substr (start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != "." && part != "..")
            parts.push_back (part.substr (0, kMaxNameBytes));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.empty())
        return;

    std::string where = rootPath;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        where += "/" + parts[i];
        ::mkdir (where.c_str(), 0755);
    }
    where += "/" + parts.back();

    switch (kind % 4)
    {
    case 0:
        ::mkdir (where.c_str(), 0755);
        break;
    case 1:
    {
        // A small valid preset, named as given (the extension added unless the kind says not to).
        const auto file = (kind & 4) != 0 ? where : where + ".T46Preset";
        const int fd = ::open (file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            juce::ignoreUnused (::write (fd, presetBytes.data(), presetBytes.size()));
            ::close (fd);
        }
        break;
    }
    case 2:
        juce::ignoreUnused (
            ::symlink (kLinkTargets[(kind >> 2) % std::size (kLinkTargets)], (where + ".T46Preset").c_str()),
            ::symlink (kLinkTargets[(kind >> 4) % std::size (kLinkTargets)], where.c_str()));
        break;
    default:
    {
        const int fd = ::open (where.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close (fd);
        break;
    }
    }
}

void removeTree()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator (rootPath, ec))
        std::filesystem::remove_all (entry.path(), ec); // links are removed, never followed
}

bool isLink (const juce::File& f)
{
    struct stat st
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
}

// A place the plug-in names in the bank: bytes it can hold, below the root, leading back to itself.
void checkPlace (const juce::File& place, const char* what)
{
    const auto path = place.getFullPathName();
    if (!NameText::isSafeToHold (path) || !path.startsWith (juce::String (rootPath) + "/"))
    {
        std::fprintf (stderr, "%s: %s\n", what, path.toRawUTF8());
        fuzz::broken ("every place listed lies below the bank root, in bytes the framework can hold");
    }
    const auto relative = PresetStore::relativePathInBank (place);
    if (relative.isNotEmpty() && PresetStore::resolveInBank (relative) != place)
        fuzz::broken ("a place's path in the bank leads back to it");
    if (!PresetStore::liesWithin (place, PresetStore::getBankRoot()))
        fuzz::broken ("a listed place lies within the bank root");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::isolateHomeAndStartFramework();
    rootPath = PresetStore::getBankRoot().getFullPathName().toStdString();
    canaryPath = (fuzz::home() / "outside.T46Preset").string();
    canaryBytes = "outside the bank";
    const auto canary = juce::File (juce::String (canaryPath));
    canary.replaceWithText (canaryBytes);

    ProcessorSnapshot s;
    s.values[ParamIDs::bass] = 0.3f;
    const auto model = fuzz::scratchFile ("Model.T46Preset");
    juce::MemoryBlock bytes;
    if (!PresetStore::savePreset (model, s) || !model.loadFileAsData (bytes))
        fuzz::broken ("the fuzzer could write its model preset");
    presetBytes.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());

    processor = new PluginProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static unsigned runs = 0;
    removeTree();

    // Entries separated by zero bytes: a kind byte, then the path.
    const auto* p = reinterpret_cast<const char*> (data);
    size_t at = 0, entries = 0;
    while (at < size && entries < kMaxEntries)
    {
        const auto end = std::find (p + at, p + size, '\0') - p;
        if (static_cast<size_t> (end) > at)
            plantEntry (static_cast<unsigned char> (p[at]), std::string (p + at + 1, p + end));
        at = static_cast<size_t> (end) + 1;
        ++entries;
    }

    const auto root = PresetStore::getBankRoot();

    // The folder view: every folder and every preset listed is a place in the bank; a link is never
    // walked into.
    juce::Array<juce::File> folders;
    walkFolders (root, folders);
    folders.insert (0, root);
    juce::Array<juce::File> listed;
    for (const auto& folder : folders)
    {
        if (folder != root)
        {
            checkPlace (folder, "folder");
            if (isLink (folder) || PresetStore::relativePathInBank (folder).isEmpty())
                fuzz::broken ("a listed folder is a real folder of the bank");
        }
        int notShown = -1;
        for (const auto& file : listPresetsInFolder (folder, &notShown))
        {
            checkPlace (file, "preset");
            if (file.getParentDirectory() != folder)
                fuzz::broken ("a preset is listed in its own folder");
            listed.add (file);
        }
        if (notShown < 0)
            fuzz::broken ("the listing says how many names it could not show");

        const auto target = PresetStore::checkSaveTarget ({}, 0, folder, true, "Fuzzed").target;
        if (target != juce::File() && (target.getParentDirectory() != folder || !PresetStore::isInsideBank (target)))
            fuzz::broken ("SAVE AS writes into the folder shown, inside the bank");
    }

    // The search index: the same places, each found by its path.
    BankIndex index;
    if (!buildIndex (root, nullptr, index, nullptr, 100000))
        fuzz::broken ("the bank can be indexed");
    for (const auto& entry : index.entries)
    {
        checkPlace (juce::File (entry.path), "indexed");
        if (index.find (entry.path) != &entry)
            fuzz::broken ("an indexed preset is found by its path");
    }

    int presetCount = 0, otherCount = 0;
    PresetStore::countFolderContents (root, presetCount, otherCount);

    // Each listed preset inside the bank: its key and, for one, a host state with it loaded.
    bool stateChecked = false;
    for (const auto& file : listed)
    {
        if (!PresetStore::isInsideBank (file))
        {
            if (!isLink (file))
                fuzz::broken ("only a link can lead a listed preset out of the bank");
            continue;
        }
        if (const auto key = PresetStore::favouriteKeyFor (file);
            key.isNotEmpty() && PresetStore::fileForFavouriteKey (key) != file)
            fuzz::broken ("a favourite key leads back to its preset");

        if (!stateChecked && file.existsAsFile())
        {
            stateChecked = true;
            processor->setCurrentPreset (file, file.getFileNameWithoutExtension());
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            processor->setCurrentPreset ({}, {});
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            const juce::ScopedLock sl (processor->stateLock);
            if (processor->loadedFile != file)
                fuzz::broken ("a saved state brings back the loaded preset");
        }
    }

    if (juce::File (juce::String (canaryPath)).loadFileAsString() != juce::String (canaryBytes))
        fuzz::broken ("nothing outside the bank changes");

    if ((++runs & 255) == 0)
        fuzz::drainMessages();
    return 0;
}

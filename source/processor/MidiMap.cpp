#include "MidiMap.h"

#include "shared/GuardedFile.h"
#include "shared/SafeXml.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int kNoParameter = -1;
constexpr float kControllerMaxValue = 127.0f; // a 7-bit controller value spans 0..127
constexpr int kTempNameAttempts = 16;

// After a failed write of the current file the next try waits this long, doubling with every
// further failure up to the longest pause; a change to the map tries again at once.
constexpr juce::uint32 kFirstRetryPauseMs = 1000;
constexpr juce::uint32 kLongestRetryPauseMs = 60000;

// Writes all bytes, resuming after signals and short writes.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}
} // namespace

MidiMap::MidiMap (juce::AudioProcessorValueTreeState& parameterTree) : tree (parameterTree)
{
    for (auto& slot : ccSlots)
        slot.store (kNoParameter);
}

void MidiMap::rebuild()
{
    learnableParameters.clear();
    learnableIds.clear();

    for (auto* parameter : tree.processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        if (withId == nullptr)
            continue;

        const auto id = withId->getParameterID();
        if (id.isEmpty())
            continue;

        if (auto* ranged = tree.getParameter (id); ranged != nullptr && ranged->isAutomatable())
        {
            learnableParameters.push_back (ranged);
            learnableIds.push_back (id);
        }
    }

    // A refused file is reported (the first refusal is kept) and the next one tried; the map
    // itself only changes when a file is accepted.
    loadMessage.clear();
    const auto tryFile = [this] (const juce::File& file)
    {
        if (!file.exists())
            return false;
        juce::String why;
        if (loadFromFile (file, &why))
            return true;
        if (loadMessage.isEmpty())
            loadMessage = why;
        return false;
    };

    if (!tryFile (getCurrentFile()))
        tryFile (getDefaultFile());

    // What was just read is what the files already hold: nothing to write back.
    dirty.store (false);
}

void MidiMap::handleController (int controller, int value) noexcept
{
    if (controller < 0 || controller >= numControllers)
        return;

    const int armed = armedIndex.exchange (kNoParameter);
    if (armed >= 0 && armed < static_cast<int> (learnableParameters.size()))
    {
        // A learned parameter follows only the controller that taught it.
        for (auto& slot : ccSlots)
        {
            int expected = armed;
            slot.compare_exchange_strong (expected, kNoParameter);
        }
        ccSlots[static_cast<size_t> (controller)].store (armed);
        markChanged();
    }

    const int index = ccSlots[static_cast<size_t> (controller)].load();
    if (index < 0 || index >= static_cast<int> (learnableParameters.size()))
        return;

    const float normalised = static_cast<float> (juce::jlimit (0, 127, value)) / kControllerMaxValue;
    learnableParameters[static_cast<size_t> (index)]->setValueNotifyingHost (normalised);
}

void MidiMap::handleControlChanges (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes != 3)
            continue;

        const auto* bytes = event.data;
        if ((bytes[0] & 0xf0) != 0xb0) // control change, any channel
            continue;

        handleController (bytes[1], bytes[2]);
    }
}

bool MidiMap::armLearn (const juce::String& parameterId)
{
    const int index = indexOfParameter (parameterId);
    if (index < 0)
        return false;

    armedIndex.store (index);
    return true;
}

bool MidiMap::isArmed (const juce::String& parameterId) const
{
    const int armed = armedIndex.load();
    return armed >= 0 && armed < static_cast<int> (learnableIds.size()) &&
           learnableIds[static_cast<size_t> (armed)] == parameterId;
}

int MidiMap::indexOfParameter (const juce::String& parameterId) const
{
    for (size_t i = 0; i < learnableIds.size(); ++i)
        if (learnableIds[i] == parameterId)
            return static_cast<int> (i);
    return kNoParameter;
}

int MidiMap::controllerFor (const juce::String& parameterId) const
{
    const int index = indexOfParameter (parameterId);
    if (index < 0)
        return -1;

    for (int cc = 0; cc < numControllers; ++cc)
        if (ccSlots[static_cast<size_t> (cc)].load() == index)
            return cc;
    return -1;
}

std::vector<MidiMap::Mapping> MidiMap::getMappings() const
{
    std::vector<Mapping> result;
    for (int cc = 0; cc < numControllers; ++cc)
    {
        const int index = ccSlots[static_cast<size_t> (cc)].load();
        if (index >= 0 && index < static_cast<int> (learnableIds.size()))
            result.push_back ({ cc, learnableIds[static_cast<size_t> (index)] });
    }
    return result;
}

void MidiMap::forgetParameter (const juce::String& parameterId)
{
    const int index = indexOfParameter (parameterId);
    if (index < 0)
        return;

    bool cleared = false;
    for (auto& slot : ccSlots)
    {
        int expected = index;
        cleared = slot.compare_exchange_strong (expected, kNoParameter) || cleared;
    }
    if (cleared)
        markChanged();
}

void MidiMap::clearAll()
{
    bool cleared = false;
    for (auto& slot : ccSlots)
        cleared = slot.exchange (kNoParameter) >= 0 || cleared;
    if (cleared)
        markChanged();
}

int MidiMap::parseControllerNumber (const juce::String& text) noexcept
{
    constexpr int kSaturation = 100000; // far above 127: long digit runs stay out of range, never wrap

    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    if (!p.isDigit())
        return -1;

    int number = 0;
    while (p.isDigit())
    {
        number = juce::jmin (kSaturation, number * 10 + (static_cast<int> (*p) - '0'));
        ++p;
    }
    return number;
}

bool MidiMap::fromXml (const juce::XmlElement& element)
{
    if (!element.getTagName().equalsIgnoreCase (rootTag))
        return false;

    // Built aside first so that a controller moving during a load sees its old entry or its new
    // one, never an empty slot in between.
    std::array<int, numControllers> fresh;
    fresh.fill (kNoParameter);

    for (auto* child : element.getChildIterator())
    {
        if (!child->getTagName().equalsIgnoreCase (mapTag) || !child->hasAttribute (ccAttribute))
            continue;

        const int cc = parseControllerNumber (child->getStringAttribute (ccAttribute));
        if (cc < 0 || cc >= numControllers)
            continue;

        const int index = indexOfParameter (child->getStringAttribute (paramAttribute));
        if (index < 0)
            continue;

        fresh[static_cast<size_t> (cc)] = index;
    }

    for (size_t cc = 0; cc < fresh.size(); ++cc)
        ccSlots[cc].store (fresh[cc]);

    markChanged();
    return true;
}

std::unique_ptr<juce::XmlElement> MidiMap::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    for (const auto& mapping : getMappings())
    {
        auto* child = root->createNewChildElement (mapTag);
        child->setAttribute (ccAttribute, mapping.controller);
        child->setAttribute (paramAttribute, mapping.parameterId);
    }
    return root;
}

bool MidiMap::saveToFile (const juce::File& file) const
{
    const auto xml = toXml();

    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    return writeFileAtomically (file, xml->toString());
}

bool MidiMap::loadFromFile (const juce::File& file, juce::String* whyRefused)
{
    if (!file.existsAsFile())
    {
        if (whyRefused != nullptr)
            *whyRefused =
                GuardedFile::describeRefusal (file, file.isDirectory() ? "it is a folder" : "it does not exist");
        return false;
    }

    const auto xml = readMapFile (file, whyRefused);
    if (xml == nullptr)
        return false;
    if (fromXml (*xml))
        return true;
    if (whyRefused != nullptr)
        *whyRefused = GuardedFile::describeRefusal (file, "it is not a MIDI map");
    return false;
}

std::unique_ptr<juce::XmlElement> MidiMap::readMapFile (const juce::File& file, juce::String* whyRefused)
{
    // A map file is a few kilobytes; anything beyond this is not one.
    SafeXml::Limits limits;
    limits.maxBytes = 1 << 20;
    auto result = SafeXml::readFile (file, limits);
    if (whyRefused != nullptr)
        *whyRefused = result.message;
    return std::move (result.element);
}

void MidiMap::markChanged() noexcept
{
    changeCount.fetch_add (1);
    dirty.store (true);
}

bool MidiMap::saveIfDirty (bool finalAttempt)
{
    return saveIfDirtyAt (juce::Time::getMillisecondCounter(), finalAttempt);
}

bool MidiMap::saveIfDirtyAt (juce::uint32 nowMs, bool finalAttempt)
{
    if (!dirty.load())
        return false;

    // After a failure, wait for the pause to pass (compared by signed difference, so the counter's
    // wrap does no harm) unless the map changed meanwhile or this is the last chance.
    const auto changes = changeCount.load();
    if (failedWrites > 0 && !finalAttempt && changes == changesAtFailure &&
        static_cast<juce::int32> (nowMs - retryAtMs) < 0)
        return false;

    if (!dirty.exchange (false))
        return false;

    if (saveToFile (getCurrentFile()))
    {
        failedWrites = 0;
        return true;
    }

    // Keep the change pending: a later try, or the destructor, writes it once it can.
    dirty.store (true);
    if (failedWrites == 0)
        saveFailureNoticeDue = true;
    ++failedWrites;
    changesAtFailure = changes;
    const auto pause = kFirstRetryPauseMs << juce::jmin (failedWrites - 1, 6);
    retryAtMs = nowMs + juce::jmin (pause, kLongestRetryPauseMs);
    return false;
}

bool MidiMap::takeSaveFailureNotice() noexcept { return std::exchange (saveFailureNoticeDue, false); }

juce::File MidiMap::getFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (makerFolderName)
        .getChildFile (productFolderName);
}

juce::File MidiMap::getCurrentFile() { return getFolder().getChildFile (currentFileName + fileExtension); }

juce::File MidiMap::getDefaultFile() { return getFolder().getChildFile (defaultFileName + fileExtension); }

bool MidiMap::writeFileAtomically (const juce::File& target, const juce::String& text)
{
    const std::string bytes = text.toStdString();
    const auto folder = target.getParentDirectory();

    // A hidden name with its own suffix, so file lists of maps never show a half-written file.
    juce::Random random;
    juce::File temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt)
    {
        temp =
            folder.getChildFile ("." + target.getFileName() + ".tmp-" + juce::String::toHexString (random.nextInt64()));
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, bytes.data(), bytes.size()) && ::fsync (fd) == 0;

    struct stat info
    {
    };
    ok = ::fstat (fd, &info) == 0 && ok && static_cast<size_t> (info.st_size) == bytes.size();
    ok = ::close (fd) == 0 && ok;

    // rename() swaps the name in one step: readers see the old file or the new one, never a mix.
    if (ok && ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temp.getFullPathName().toRawUTF8());
    return false;
}

// The host state: the parameter tree as XML in the framework's binary wrapper, plus ISOL and the
// loaded-preset record. The reader accepts old and damaged states and never lets a non-finite
// value or a path outside the bank through.

#include "PluginProcessor.h"

#include "presets/PresetStore.h"
#include "shared/NameText.h"
#include "shared/SafeXml.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Hosts hand back what we wrote; a real state is a few kilobytes. Anything larger, or nested
// deeper than any state we write, is refused before it reaches the XML parser.
constexpr int kMaxStateBytes = 65536;
constexpr int kMaxStateNesting = 64;
constexpr int kStateFormat = 1;

// The state comes from the host's project file: it is parsed as outside text.
SafeXml::Limits stateXmlLimits()
{
    SafeXml::Limits limits;
    limits.maxBytes = kMaxStateBytes;
    limits.maxDepth = kMaxStateNesting;
    return limits;
}

const juce::String abSlotsTag { "ABSlots" };
const juce::String midiMapTag { "T46MIDIMAP" };

const juce::String* const processorKeys[] = {
    &Product::isolKey,          &Product::loadedNameKey,      &Product::loadedPathKey,
    &Product::loadedModTimeKey, &Product::loadedDeviceKey,    &Product::loadedInodeKey,
    &Product::loadedSizeKey,    &Product::loadedModTimeNsKey, &Product::loadedChangeTimeNsKey,
    &Product::loadedDigestKey,  &Product::stateFormatKey
};

// The attributes that carry the loaded file's whole identity, in the order they are written.
const juce::String* const identityKeys[] = { &Product::loadedDeviceKey,       &Product::loadedInodeKey,
                                             &Product::loadedSizeKey,         &Product::loadedModTimeNsKey,
                                             &Product::loadedChangeTimeNsKey, &Product::loadedDigestKey };
constexpr size_t kIdentityKeyCount = std::size (identityKeys);

// The values whose change means the tone circuit changed, in the order they are compared.
const juce::String* const circuitIds[] = { &ParamIDs::bass, &ParamIDs::treble, &ParamIDs::shelf, &ParamIDs::source,
                                           &ParamIDs::circuit };

void removeFirstChildNamed (juce::XmlElement& xml, const juce::String& tag)
{
    for (auto* child : xml.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
        {
            xml.removeChildElement (child, true);
            return;
        }
}

// Both the framework's reading and the C library's must see a finite number: a value either of
// them would turn into NaN or an infinity never reaches a parameter.
bool isFiniteNumberText (const juce::String& text)
{
    if (!std::isfinite (text.getDoubleValue()))
        return false;
    const auto utf8 = text.toStdString();
    return std::isfinite (std::strtod (utf8.c_str(), nullptr));
}

// The XML text inside the binary wrapper must be valid UTF-8 before it is decoded.
bool hasValidUtf8Text (const void* data, int sizeInBytes)
{
    constexpr int kHeaderBytes = 8;
    if (sizeInBytes <= kHeaderBytes)
        return true; // the wrapper reader refuses it anyway
    const auto declared = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const int length = juce::jmin (sizeInBytes - kHeaderBytes, declared);
    if (length <= 0)
        return true;
    return juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + kHeaderBytes, length);
}

// The leading decimal digits (after an optional sign) as a 64-bit count; 0 when there are none.
// Saturates instead of overflowing.
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;
    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const int digit = static_cast<int> (*p - '0');
        if (value > (limit - digit) / 10)
            return negative ? -limit : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// A whole decimal number and nothing else (a minus sign only where `mayBeNegative`), within 64 bits.
bool parseExactDecimal (const juce::String& text, bool mayBeNegative, juce::uint64& magnitude, bool& negative)
{
    auto p = text.getCharPointer();
    negative = mayBeNegative && *p == '-';
    if (negative)
        ++p;
    if (!juce::CharacterFunctions::isDigit (*p))
        return false;
    magnitude = 0;
    for (; !p.isEmpty(); ++p)
    {
        if (!juce::CharacterFunctions::isDigit (*p))
            return false;
        const auto digit = static_cast<juce::uint64> (*p - '0');
        if (magnitude > (std::numeric_limits<juce::uint64>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

bool parseUnsigned (const juce::String& text, std::uint64_t& value)
{
    juce::uint64 magnitude = 0;
    bool negative = false;
    if (!parseExactDecimal (text, false, magnitude, negative))
        return false;
    value = magnitude;
    return true;
}

bool parseSigned (const juce::String& text, juce::int64& value)
{
    juce::uint64 magnitude = 0;
    bool negative = false;
    constexpr auto limit = static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max());
    if (!parseExactDecimal (text, true, magnitude, negative) || magnitude > limit)
        return false;
    value = negative ? -static_cast<juce::int64> (magnitude) : static_cast<juce::int64> (magnitude);
    return true;
}

// The identity a state stored for its loaded file; not known when any part is missing or malformed
// (a state of an older version has none).
PresetStore::FileIdentity storedIdentity (const juce::String (&texts)[kIdentityKeyCount])
{
    PresetStore::FileIdentity id;
    juce::int64 size = 0;
    if (!parseUnsigned (texts[0], id.device) || !parseUnsigned (texts[1], id.inode) || !parseSigned (texts[2], size) ||
        size < 0 || !parseSigned (texts[3], id.modTimeNs) || !parseSigned (texts[4], id.changeTimeNs))
        return {};
    id.content = ContentDigest::fromHex (texts[5]);
    if (!id.content.known)
        return {};
    id.size = size;
    return id;
}
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    // The tree's copy of a switch's partner follows a write with the audio only at the next tick;
    // whether it may lag is judged around the copy, which a tick or a write may overtake.
    const auto switchesBefore = switches.writeStamp();
    const bool switchesDueBefore = switches.settleDue();
    auto xml = parameters.copyState().createXml();
    const bool switchesMayLag = switchesDueBefore || switches.settleDue() || switches.writeStamp() != switchesBefore;
    if (xml == nullptr)
        return;

    removeFirstChildNamed (*xml, abSlotsTag);

    // Our attributes always follow the tree's own, in one fixed order.
    for (const auto* key : processorKeys)
        xml->removeAttribute (*key);

    xml->setAttribute (Product::isolKey, isolEnabled.load() ? 1 : 0);
    // The name and the path must come back exactly, whatever a file name on disk holds: a name or
    // path the XML cannot carry as it is goes in its reversible form (NameText). The path is the
    // file's place in the bank, which also exists for names the favourites list cannot store.
    xml->setAttribute (Product::loadedNameKey, NameText::encodeReversibly (loadedName));
    xml->setAttribute (Product::loadedPathKey,
                       NameText::encodeReversibly (PresetStore::relativePathInBank (loadedFile)));
    xml->setAttribute (Product::loadedModTimeKey, juce::String (loadedModTime));
    // The whole identity goes beside the whole second, for the file the path names: a restore can
    // then tell that very file (and its contents) from another written in the same second.
    if (loadedIdentity.isKnown() && loadedIdentity.content.known &&
        PresetStore::relativePathInBank (loadedFile).isNotEmpty())
    {
        const juce::String values[] = { juce::String (static_cast<juce::uint64> (loadedIdentity.device)),
                                        juce::String (static_cast<juce::uint64> (loadedIdentity.inode)),
                                        juce::String (loadedIdentity.size),
                                        juce::String (loadedIdentity.modTimeNs),
                                        juce::String (loadedIdentity.changeTimeNs),
                                        loadedIdentity.content.toHex() };
        for (size_t i = 0; i < kIdentityKeyCount; ++i)
            xml->setAttribute (*identityKeys[i], values[i]);
    }
    xml->setAttribute (Product::stateFormatKey, kStateFormat);

    // Within a timer tick of a switch write the partner parameter may not have followed yet; the
    // saved pair is the one the audio already plays.
    if (switchesMayLag)
        for (auto* child : xml->getChildIterator())
            if (child->getTagName() == Product::paramElement)
            {
                const auto id = child->getStringAttribute ("id");
                if (id == ParamIDs::inOut)
                    child->setAttribute ("value", inOutValue.load() > 0.5f ? 1 : 0);
                else if (id == ParamIDs::bypass)
                    child->setAttribute ("value", bypassValue.load() > 0.5f ? 1 : 0);
            }

    // Whatever else the tree holds is written so that the reader takes it back (SafeXml::writable):
    // a state this writes always restores.
    std::unique_ptr<juce::XmlElement> cleaned;
    copyXmlToBinary (SafeXml::writable (*xml, cleaned), destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);

    float circuitBefore[std::size (circuitIds)];
    for (size_t i = 0; i < std::size (circuitIds); ++i)
    {
        const auto* raw = parameters.getRawParameterValue (*circuitIds[i]);
        circuitBefore[i] = raw != nullptr ? raw->load() : 0.0f;
    }

    std::unique_ptr<juce::XmlElement> xml;
    if (data != nullptr && sizeInBytes >= 1 && sizeInBytes <= kMaxStateBytes &&
        PresetStore::xmlNestingDepth (data, sizeInBytes) <= kMaxStateNesting && hasValidUtf8Text (data, sizeInBytes))
        xml = SafeXml::parseBinaryWrapped (data, static_cast<size_t> (sizeInBytes), stateXmlLimits()).element;

    juce::String nameText, pathText, timeText;
    juce::String identityTexts[kIdentityKeyCount];

    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        for (auto* child : xml->getChildIterator())
        {
            if (!child->getTagName().equalsIgnoreCase (Product::paramElement))
                continue;
            child->setAttribute ("id", PresetStore::mapLegacyParamId (child->getStringAttribute ("id")));
            if (child->hasAttribute ("value") && !isFiniteNumberText (child->getStringAttribute ("value")))
                child->removeAttribute ("value");
        }

        removeFirstChildNamed (*xml, midiMapTag);

        // States from before Bypass existed: In/Out off meant what Bypass on means now.
        bool hasBypass = false;
        juce::XmlElement* inOut = nullptr;
        for (auto* child : xml->getChildIterator())
        {
            if (!child->getTagName().equalsIgnoreCase (Product::paramElement))
                continue;
            const auto id = child->getStringAttribute ("id");
            if (id == ParamIDs::bypass)
                hasBypass = true;
            else if (id == ParamIDs::inOut)
                inOut = child;
        }
        if (!hasBypass && inOut != nullptr && inOut->hasAttribute ("value"))
        {
            auto* bypass = xml->createNewChildElement (Product::paramElement);
            bypass->setAttribute ("id", ParamIDs::bypass);
            bypass->setAttribute ("value", inOut->getDoubleAttribute ("value") > 0.5 ? 0 : 1);
        }

        // The A/B slots are never restored; a state from an older build may still carry them.
        removeFirstChildNamed (*xml, abSlotsTag);

        auto tree = juce::ValueTree::fromXml (*xml);
        isolEnabled = static_cast<bool> (tree.getProperty (Product::isolKey, false));
        nameText = tree.getProperty (Product::loadedNameKey, juce::String()).toString();
        pathText = tree.getProperty (Product::loadedPathKey, juce::String()).toString();
        timeText = tree.getProperty (Product::loadedModTimeKey, juce::String()).toString();
        for (size_t i = 0; i < kIdentityKeyCount; ++i)
            identityTexts[i] = tree.getProperty (*identityKeys[i], juce::String()).toString();
        for (const auto* key : processorKeys)
            tree.removeProperty (*key, nullptr);

        // The framework would reset a parameter the state does not mention to its default; an
        // older or partial state must leave such a parameter as it is.
        juce::StringArray listedIds;
        for (const auto& id : parameterIds)
        {
            if (tree.getChildWithProperty ("id", id).isValid())
            {
                listedIds.add (id);
                continue;
            }
            if (const auto* raw = parameters.getRawParameterValue (id))
            {
                juce::ValueTree child (Product::paramElement);
                child.setProperty ("id", id, nullptr);
                child.setProperty ("value", raw->load(), nullptr);
                tree.appendChild (child, nullptr);
            }
        }

        // The stored values as the state holds them: taking the state in, the parameter tree sets
        // the parameters one by one (In/Out and Bypass mirroring each other meanwhile) and then
        // writes their values back into this same tree.
        const auto stored = tree.createCopy();
        parameters.replaceState (tree);

        // The tree skips a parameter whose stored value it already holds, and it holds a switch
        // at 0.72 as 1 and a choice between its steps as the nearest step: such a parameter would
        // keep the host's in-between value. A restore sets every listed parameter to exactly the
        // stored value.
        const juce::String* lastSwitch = nullptr;
        float lastSwitchValue = 0.0f;
        for (const auto& id : listedIds)
        {
            auto* parameter = parameters.getParameter (id);
            const auto child = stored.getChildWithProperty ("id", id);
            if (parameter == nullptr || !child.hasProperty ("value"))
                continue;
            const float normalised = parameter->convertTo0to1 (static_cast<float> (child.getProperty ("value")));
            if (!std::isfinite (normalised))
                continue;
            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);
            if (id == ParamIDs::inOut || id == ParamIDs::bypass)
            {
                lastSwitch = id == ParamIDs::inOut ? &ParamIDs::inOut : &ParamIDs::bypass;
                lastSwitchValue = normalised;
            }
        }

        // Of two contradicting switches Bypass, the later parameter, wins, whether or not setting
        // it changed anything.
        if (lastSwitch != nullptr)
            switches.noteWrite (lastSwitch == &ParamIDs::inOut, lastSwitchValue);

        // The OUTPUT just restored is the session's; a MATCH commit of the sound it replaced must
        // not land on it.
        dropPendingMatchCommit();
    }

    juce::String decodedName, decodedPath;
    if (!NameText::decodeReversibly (nameText, decodedName))
        decodedName = nameText; // not written by us: taken as plain text
    if (!NameText::decodeReversibly (pathText, decodedPath))
        decodedPath.clear(); // a broken path names no file

    const auto restoredName = PresetStore::sanitiseNote (decodedName);
    loadedName = restoredName;
    loadedFile = juce::File();
    loadedModTime = 0;
    loadedIdentity = {};
    missingFile = juce::File();
    missingName.clear();

    if (decodedPath.isNotEmpty())
    {
        // Only a file inside the bank may become the loaded preset; a crafted path gives nothing.
        // A temporary file of a write (a session that loaded one before they were hidden) is no
        // preset to keep loaded.
        const auto file = PresetStore::fileForFavouriteKey (decodedPath);
        const bool inBank = file != juce::File() && PresetStore::isInsideBank (file) &&
                            !PresetStore::isTemporaryFile (file.getFileName());
        if (inBank && file.existsAsFile())
        {
            loadedFile = file;
            loadedModTime = leadingInteger (timeText);

            // The file is known as a whole again only when it still holds the bytes it held when
            // the state was written (a rename, a move or a backup's hard link since then changed
            // nothing that matters); otherwise the identity stored stays what is expected, so that
            // SAVE refuses the file that took its place, even one written in the same second.
            // Identities that do not fit the stored second were left by an older version that kept
            // them along without knowing them: the state is then read as one of that version.
            if (const auto stored = storedIdentity (identityTexts);
                stored.isKnown() && stored.wholeSecondMs() == loadedModTime)
            {
                const auto now = PresetStore::identityWithContent (file);
                loadedIdentity = now.content.sameAs (stored.content) ? now : stored;
                loadedModTime = loadedIdentity.wholeSecondMs(); // a `touch` since may have moved it
            }
        }
        else if (inBank)
        {
            missingFile = file;
            missingName = restoredName;
        }
    }

    // Seed from the mode this load just put in force, not the one the audio path last published.
    const auto seedName = restoredName.isNotEmpty() ? restoredName : juce::String ("INIT");
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        abSlots.seedBothInMode (seedName, channelModeFromParameter());
    }
    else
    {
        pendingSeedName = seedName;
        slotSeeder.triggerAsyncUpdate();
    }

    for (size_t i = 0; i < std::size (circuitIds); ++i)
    {
        const auto* raw = parameters.getRawParameterValue (*circuitIds[i]);
        const float now = raw != nullptr ? raw->load() : 0.0f;
        if (std::isnan (now) || std::isnan (circuitBefore[i]) || now != circuitBefore[i])
        {
            ++circuitChangeCount;
            break;
        }
    }

    // The framework reads the parameters back for the host right after this call.
    if (juce::MessageManager::existsAndIsCurrentThread())
        switches.settle();

    ++stateGeneration;

    if (wrapperType == wrapperType_LV2)
        lv2AnnounceCountdown = 4;
}

bool PluginProcessor::stateLacksUiWidth()
{
    const juce::ScopedLock sl (stateLock);
    return !parameters.state.hasProperty (Product::uiWidthKey);
}

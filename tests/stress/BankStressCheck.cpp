// The bank of a stress run (scripts/bank-stress): laid out before the workers start, and read
// afterwards by a process of its own with the listings the browser uses.
//
//   t46_bank_stress_check prepare
//   t46_bank_stress_check churn SECONDS SEED
//   t46_bank_stress_check hold
//   t46_bank_stress_check verify LOG...
//
// `prepare` writes a small bank (the root and two folders, a few presets each, tags spread over
// them); every preset carries a token "uid:..." in its description that no step changes. The
// workers' SAVE AS steps write new tokens; SAVE, RENAME, moves, stars and tags keep them. SAVE
// keeps the description whatever sound it writes, so the token alone cannot tell a SAVE that wrote
// over another preset: every preset also carries its token's mark in its sound (OUTPUT, its
// "line"), and every write a mark of its own (SOURCE, its "sound"; BankStressWorker.cpp says how
// the workers set them).
//
// `churn` is an instance without a window: it loads the presets of one folder (Keys) and saves them
// again as fast as the store lets it, the way an instance with its SAVE pressed in a loop would, so
// that writes are in flight most of the time the windows list, load and change that folder. The
// script kills it now and then in the middle of its writes and starts it again.
//
// `hold` is an instance whose host hangs in the middle of a step: it takes the bank lock and stops
// itself (SIGSTOP) until the script ends it, so that every other instance works without the lock.
//
// `verify` then reads the bank as the browser lists it and the Trash, and the workers' logs, and
// checks what must hold whatever the workers did to each other:
//  - no preset lost: every token ever written (seeded, or by a SAVE AS the worker saw answered
//    "Saved ...") is in the bank or in the Trash;
//  - none duplicated: no token is in two presets of the bank, none both in the bank and in the
//    Trash (a deleted preset come back), none twice in the Trash;
//  - none overwritten, judged by the sound: every preset's line is its own token's;
//  - no write the user was told did not happen: no preset holds the sound of a step whose answers
//    were all refusals; and no sound that no step, seed or churn wrote;
//  - every listed preset reads whole, and no temporary file of a write is listed or left anywhere
//    in the bank;
//  - every refusal is a clear message: none of the messages that say nothing of the cause.
// It prints the figures of the run, and exits 1 when a check failed.

#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "presets/MoveToTrash.h"
#include "presets/PresetStore.h"
#include "shared/ProcessorSnapshot.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <vector>

namespace
{
// Answers that hide the cause from the user: a write that failed for no stated reason, a guess at
// one, or a file that a whole-file writer should never leave unreadable.
bool isUnclear (const juce::String& text)
{
    for (const auto* whole :
         { "Could not write that file.", "Could not write that file. Nothing was changed.", "Could not read that file.",
           "Could not update that preset's tags.", "Could not update that preset's description and tags.",
           "Could not move that folder to the Trash." })
        if (text == whole)
            return true;
    for (const auto* part : { "permissions?", "refused the write" })
        if (text.contains (part))
            return true;
    return false;
}

juce::String uidOf (const juce::String& note)
{
    const int at = note.indexOf ("uid:");
    if (at < 0)
        return {};
    return note.substring (at + 4).upToFirstOccurrenceOf (" ", false, false).trim();
}

bool isWriteInFlightName (const juce::String& fileName) { return PresetStore::isTemporaryFile (fileName); }

// The marks in the sound (BankStressWorker.cpp): SOURCE in millionths is the write's "sound", OUTPUT
// in hundredths of a dB above -24 dB the preset's "line". The seeded presets and the Default have
// sounds 1000 + n and lines n + 1; the window-less writer's sounds are 900000 and above; worker
// k (A = 0) writes sound (k + 1) * 100000 + step, and its SAVE AS of step i gives the new preset the
// line 100 + k * 1500 + i.
namespace Marks
{
    const char* const kSoundId = "kv_t46_source_s";
    const char* const kLineId = "kv_t46_output_s";
    constexpr int kSeedSound = 1000, kChurnSound = 900000, kStepsPerWorker = 1500;
    constexpr int kDefaultIndex = 15;

    float sourceOf (int sound) { return static_cast<float> (sound) / 1.0e6f; }
    float outputOf (int line) { return -24.0f + static_cast<float> (line) / 100.0f; }

    int soundIn (const ProcessorSnapshot& s)
    {
        const auto v = s.values.find (kSoundId);
        return v == s.values.end() ? -1 : static_cast<int> (std::lround (static_cast<double> (v->second) * 1.0e6));
    }

    int lineIn (const ProcessorSnapshot& s)
    {
        const auto v = s.values.find (kLineId);
        return v == s.values.end() ? -1
                                   : static_cast<int> (std::lround ((static_cast<double> (v->second) + 24.0) * 100.0));
    }

    // The line a token's own preset has; -1 for a token no step makes.
    int lineOfToken (const juce::String& uid)
    {
        if (uid == "default")
            return kDefaultIndex + 1;
        if (uid.startsWithChar ('s') && uid.substring (1).containsOnly ("0123456789"))
            return uid.substring (1).getIntValue() + 1;
        const auto worker = static_cast<int> (uid[0]) - 'A';
        if (worker >= 0 && worker < 9 && uid.length() > 1 && uid.substring (1).containsOnly ("0123456789"))
            return 100 + worker * kStepsPerWorker + uid.substring (1).getIntValue();
        return -1;
    }
} // namespace Marks

int prepare()
{
    const auto root = PresetStore::computeBankRoot();
    root.createDirectory(); // before the first getBankRoot: an existing bank is never seeded
    const auto bankRoot = PresetStore::getBankRoot();
    if (bankRoot != root || !root.isDirectory())
    {
        std::cerr << "no bank folder at " << root.getFullPathName() << "\n";
        return 2;
    }

    const juce::StringArray tags { "warm", "dark", "bright", "soft" };
    const juce::StringArray places { "", "Keys/", "Pads/" };
    int n = 0;
    for (const auto& place : places)
    {
        for (int i = 0; i < 5; ++i, ++n)
        {
            ProcessorSnapshot s;
            s.name = "S" + juce::String (n);
            s.note = "uid:s" + juce::String (n);
            s.tags.add (tags[n % tags.size()]);
            if (n % 3 == 0)
                s.tags.add (tags[(n + 1) % tags.size()]);
            s.values["kv_t46_bass_s"] = static_cast<float> ((n * 37) % 200 - 100);
            s.values[Marks::kSoundId] = Marks::sourceOf (Marks::kSeedSound + n);
            s.values[Marks::kLineId] = Marks::outputOf (n + 1);
            if (!PresetStore::savePreset (root.getChildFile (place + s.name + ".T46Preset"), s))
            {
                std::cerr << "could not write the bank\n";
                return 2;
            }
        }
    }

    ProcessorSnapshot def;
    def.name = "Default";
    def.note = "uid:default";
    def.values[Marks::kSoundId] = Marks::sourceOf (Marks::kSeedSound + Marks::kDefaultIndex);
    def.values[Marks::kLineId] = Marks::outputOf (Marks::kDefaultIndex + 1);
    if (!PresetStore::savePreset (PresetStore::getDefaultPresetFile(), def))
        return 2;
    std::cout << "bank ready: " << (n + 1) << " presets in " << root.getFullPathName() << "\n";
    return 0;
}

int churn (double seconds, std::uint32_t seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    const auto root = PresetStore::getBankRoot();
    int saved = 0, refused = 0, unreadable = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    // It keeps to one folder, whatever presets are in it now: there its writes are in flight most
    // of the time, while the windows' SAVEs of presets elsewhere can also go through (a preset the
    // writer rewrites ten times a second is never SAVEd over, rightly).
    const auto keys = root.getChildFile ("Keys");
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::Array<juce::File> folders { keys }, presets;
        walkFolders (keys, folders);
        for (const auto& folder : folders)
            presets.addArray (listPresetsInFolder (folder));
        if (presets.isEmpty())
        {
            juce::Thread::sleep (20);
            continue;
        }

        // As an instance does it: the identity before the read, and SAVE only over that very file,
        // with no other instance between its check and its write.
        const auto file = presets[random.nextInt (presets.size())];
        PresetStore::ExpectedFile loaded;
        loaded.identity = PresetStore::identityOf (file);
        ProcessorSnapshot s;
        if (!loaded.identity.isKnown() || !PresetStore::loadPreset (file, s))
        {
            ++unreadable;
            continue;
        }
        s.values[Marks::kSoundId] = Marks::sourceOf (Marks::kChurnSound + random.nextInt (99999));
        const PresetStore::BankLock lock;
        if (PresetStore::savePresetOver (file, s, loaded) == PresetStore::ReplaceResult::replaced)
            ++saved;
        else
            ++refused;
        if ((saved + refused) % 20 == 0)
        {
            std::cout << "churn saved " << saved << " refused " << refused << " unreadable " << unreadable << "\n";
            std::cout.flush();
        }
    }
    return 0;
}

// A preset as found, by its token and the marks in its sound.
struct Found
{
    juce::String where, uid;
    int sound = -1, line = -1;
};

// What a step of a worker's log wrote and what it was told.
struct Write
{
    juce::String step; // "worker-A.log step 12 save"
    bool toldSaved = false, toldRefused = false;
};

struct Tally
{
    std::map<juce::String, int> inBank, inTrash;
    std::set<juce::String> created, deletedBySteps;
    std::map<juce::String, int> stepsByKind, answersByText;
    std::vector<Found> found;
    std::map<int, Write> writes; // by sound
    int unreadable = 0, untracked = 0, listedTemporaries = 0, leftTemporaries = 0, noAnswer = 0;
    juce::StringArray problems;
};

void readBank (Tally& t)
{
    const auto root = PresetStore::getBankRoot();
    juce::Array<juce::File> folders { root };
    walkFolders (root, folders);
    for (const auto& folder : folders)
    {
        for (const auto& file : listPresetsInFolder (folder))
        {
            if (isWriteInFlightName (file.getFileName()))
            {
                ++t.listedTemporaries;
                t.problems.add ("a temporary file is listed: " + file.getFullPathName());
                continue;
            }
            ProcessorSnapshot s;
            if (!PresetStore::loadPreset (file, s))
            {
                ++t.unreadable;
                t.problems.add ("a listed preset does not read: " + file.getFullPathName());
                continue;
            }
            const auto uid = uidOf (s.note);
            if (uid.isEmpty())
                ++t.untracked;
            else
                ++t.inBank[uid];
            t.found.push_back ({ file.getFullPathName(), uid, Marks::soundIn (s), Marks::lineIn (s) });
        }
    }

    // The index the search uses must not hold one either.
    BankIndex index;
    buildIndex (root, nullptr, index, nullptr, 1000000);
    for (const auto& e : index.entries)
        if (isWriteInFlightName (juce::File (e.path).getFileName()))
            t.problems.add ("a temporary file is indexed: " + e.path);

    // A write killed half-way may leave its temporary file, but hidden, where neither a file manager
    // nor the browser shows it.
    for (const auto& e : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        if (const auto name = e.getFile().getFileName(); isWriteInFlightName (name))
        {
            ++t.leftTemporaries;
            if (!name.startsWithChar ('.'))
                t.problems.add ("a temporary file is left in plain sight: " + e.getFile().getFullPathName());
        }
}

void readTrash (Tally& t)
{
    const auto files = PresetTrash::trashHome().getChildFile ("files");
    for (const auto& e : juce::RangedDirectoryIterator (files, true, "*", juce::File::findFiles))
    {
        ProcessorSnapshot s;
        if (PresetStore::loadPreset (e.getFile(), s))
            if (const auto uid = uidOf (s.note); uid.isNotEmpty())
            {
                ++t.inTrash[uid];
                t.found.push_back (
                    { "the Trash: " + e.getFile().getFileName(), uid, Marks::soundIn (s), Marks::lineIn (s) });
            }
    }
}

void readLog (Tally& t, const juce::File& log)
{
    juce::StringArray lines;
    log.readLines (lines);
    std::map<int, juce::String> kindOf, uidOfStep;
    std::map<int, int> soundOfStep;
    std::map<int, juce::StringArray> answers;
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        if (tokens.size() >= 3 && tokens[0] == "op")
        {
            const int i = tokens[1].getIntValue();
            kindOf[i] = tokens[2];
            for (const auto& token : tokens)
            {
                if (token.startsWith ("uid="))
                    uidOfStep[i] = token.substring (4);
                if (token.startsWith ("sound="))
                    soundOfStep[i] = token.substring (6).getIntValue();
            }
        }
        else if (tokens.size() >= 3 && tokens[0] == "status")
        {
            const int i = tokens[1].getIntValue();
            answers[i].add (line.fromFirstOccurrenceOf (tokens[1] + " ", false, false));
        }
    }

    for (const auto& [i, kind] : kindOf)
    {
        const auto& said = answers[i];
        bool answered = false;
        for (const auto& text : said)
        {
            if (text == "The bank changed on disk; the list has been re-read.")
                continue;
            answered = true;
            // Messages that name a preset are counted by their fixed part.
            auto key = text;
            if (key.startsWith ("Saved "))
                key = "Saved ...";
            else if (key.startsWith ("Renamed to "))
                key = "Renamed to ...";
            else if (key.startsWith ("Moved "))
                key = "Moved ...";
            else if (key.endsWith ("starred."))
                key = "... starred / un-starred.";
            else if (key.contains ("\" added to \"") || key.contains ("\" removed from \""))
                key = "tag ... added / removed";
            ++t.answersByText[kind + ": " + key];
            if (isUnclear (text))
                t.problems.add ("an answer that does not say why (" + log.getFileName() + " step " + juce::String (i) +
                                "): " + text);
            if (kind == "saveas" && text.startsWith ("Saved ") && uidOfStep.count (i) != 0)
                t.created.insert (uidOfStep[i]);
        }
        if (const auto sound = soundOfStep.find (i); sound != soundOfStep.end())
        {
            auto& write = t.writes[sound->second];
            write.step = log.getFileName() + " step " + juce::String (i) + " " + kind;
            for (const auto& text : said)
            {
                if (text.startsWith ("Saved "))
                    write.toldSaved = true;
                else if (text != "The bank changed on disk; the list has been re-read.")
                    write.toldRefused = true;
            }
        }
        ++t.stepsByKind[kind];
        if (!answered && kind != "load" && kind != "restore")
            ++t.noAnswer;
    }
}

int verify (const juce::StringArray& logs)
{
    Tally t;
    for (int n = 0; n < 15; ++n)
        t.created.insert ("s" + juce::String (n));
    t.created.insert ("default");
    for (const auto& log : logs)
        readLog (t, juce::File::getCurrentWorkingDirectory().getChildFile (log));
    readBank (t);
    readTrash (t);

    int lost = 0, duplicated = 0, cameBack = 0, trashedTwice = 0;
    for (const auto& uid : t.created)
    {
        const int bank = t.inBank.count (uid) != 0 ? t.inBank[uid] : 0;
        const int trash = t.inTrash.count (uid) != 0 ? t.inTrash[uid] : 0;
        if (bank + trash == 0)
        {
            ++lost;
            t.problems.add ("preset lost: uid:" + uid);
        }
    }
    for (const auto& [uid, count] : t.inBank)
    {
        if (count > 1)
        {
            duplicated += count - 1;
            t.problems.add ("preset duplicated in the bank: uid:" + uid + " x" + juce::String (count));
        }
        if (t.inTrash.count (uid) != 0)
        {
            ++cameBack;
            t.problems.add ("a deleted preset is in the bank again: uid:" + uid);
        }
    }
    for (const auto& [uid, count] : t.inTrash)
        if (count > 1)
        {
            trashedTwice += count - 1;
            t.problems.add ("preset in the Trash " + juce::String (count) + " times: uid:" + uid);
        }

    // Judged by the sound: a preset whose line is not its token's holds another preset's sound,
    // written over it; a sound no write made, or one of a write that was refused, is a write the
    // user was told did not happen.
    int overwritten = 0, refusedButWritten = 0, unknownSound = 0;
    for (const auto& f : t.found)
    {
        if (f.uid.isEmpty())
            continue;
        const auto describeSound = [&t, &f]() -> juce::String
        {
            if (f.sound >= Marks::kChurnSound)
                return "the window-less writer";
            if (f.sound >= Marks::kSeedSound && f.sound <= Marks::kSeedSound + Marks::kDefaultIndex)
                return "the bank as prepared";
            if (const auto w = t.writes.find (f.sound); w != t.writes.end())
                return w->second.step;
            return "no write of the run (sound " + juce::String (f.sound) + ")";
        };
        if (const int own = Marks::lineOfToken (f.uid); own < 0 || f.line != own)
        {
            ++overwritten;
            t.problems.add ("preset overwritten with another's sound: " + f.where + " (uid:" + f.uid + ") has line " +
                            juce::String (f.line) + " instead of " + juce::String (own) + ", written by " +
                            describeSound());
        }
        const bool fromRun = f.sound >= Marks::kChurnSound ||
                             (f.sound >= Marks::kSeedSound && f.sound <= Marks::kSeedSound + Marks::kDefaultIndex);
        if (const auto w = t.writes.find (f.sound); w != t.writes.end())
        {
            if (w->second.toldRefused && !w->second.toldSaved)
            {
                ++refusedButWritten;
                t.problems.add ("a write the user was told did not happen is on disk: " + f.where +
                                " holds the sound of " + w->second.step);
            }
        }
        else if (!fromRun)
        {
            ++unknownSound;
            t.problems.add ("a sound no write of the run made: " + f.where + ", " + describeSound());
        }
    }

    int bankCount = 0, trashCount = 0;
    for (const auto& [uid, count] : t.inBank)
        bankCount += count;
    for (const auto& [uid, count] : t.inTrash)
        trashCount += count;

    std::cout << "steps:";
    for (const auto& [kind, count] : t.stepsByKind)
        std::cout << " " << kind << " " << count;
    std::cout << "\nsteps without an answer (the window was not where the step expected it): " << t.noAnswer << "\n";
    std::cout << "answers:\n";
    for (const auto& [text, count] : t.answersByText)
        std::cout << "  " << count << "  " << text << "\n";
    std::cout << "presets written: " << t.created.size() << "; in the bank " << bankCount << " (+" << t.untracked
              << " without a token), in the Trash " << trashCount << "\n";
    std::cout << "lost " << lost << ", duplicated " << duplicated << ", deleted and back " << cameBack
              << ", trashed twice " << trashedTwice << ", unreadable " << t.unreadable << ", temporary files listed "
              << t.listedTemporaries << ", left by killed writes " << t.leftTemporaries << "\n";
    std::cout << "judged by the sound: overwritten " << overwritten << ", written though refused " << refusedButWritten
              << ", sounds no write made " << unknownSound << " (" << t.found.size() << " presets, " << t.writes.size()
              << " writes by the windows)\n";
    for (const auto& p : t.problems)
        std::cout << "PROBLEM: " << p << "\n";
    std::cout << (t.problems.isEmpty() ? "every check held\n" : "FAILED\n");
    return t.problems.isEmpty() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const char* home = std::getenv ("HOME");
    if (home == nullptr || std::string (home).find ("t46-bank-stress-") == std::string::npos)
    {
        std::cerr << "refusing to run outside a stress run's home (scripts/bank-stress makes one)\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    if (args[0] == "prepare")
        return prepare();
    if (args[0] == "churn")
        return churn (args[1].getDoubleValue(), static_cast<std::uint32_t> (args[2].getLargeIntValue()));
    if (args[0] == "hold")
    {
        const PresetStore::BankLock lock;
        if (!PresetStore::BankLock::isHeld())
        {
            std::cerr << "could not take the bank lock\n";
            return 2;
        }
        std::cout << "holding the bank lock, stopped\n";
        std::cout.flush();
        ::raise (SIGSTOP);
        return 0;
    }
    if (args[0] == "verify")
    {
        args.remove (0);
        return verify (args);
    }
    std::cerr << "usage: t46_bank_stress_check prepare | churn SECONDS SEED | hold | verify LOG...\n";
    return 2;
}

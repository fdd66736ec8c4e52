#pragma once

#include "shared/PluginThreads.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <semaphore.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The window's images, one store for every window of the process: the embedded stills (faceplate,
// circuit overlays, valve glows, symbols, the power switch) decoded once, and the knob frames
// drawn when they are first shown. The work runs on a few threads of its own, so opening a window
// never waits for it: a window draws what is ready, asks for the rest, and repaints when it comes
// (the store is a ChangeBroadcaster; its listeners hear on the message thread). Every window holds
// the store through a SharedResourcePointer, so the images live while any window does and are
// freed with the last one.
//
// Knob frames are kept within a byte budget, the least recently shown going first; a dragged knob
// asks for its neighbours ahead of the pointer.
//
// Any thread may ask; the *Now calls block until the image exists (tools and tests use them).
//
// The store outlives the process's statics (the pointer's holder is never destroyed), so when the
// process ends with a window open, its threads are stopped with every other thread of the plug-in
// (PluginThreads) before the first static goes: they decode through the framework's image formats
// and the string pool. From then on a request is never answered and the *Now calls return at once.
class ArtCache : public juce::ChangeBroadcaster
{
public:
    ArtCache();
    ~ArtCache() override;

    // An embedded image by resource name ("_T46_overlay_year2_1957_png"), or an image stored as
    // bands by its name ("_T46_background", its bands decoded side by side and stacked): the
    // decoded image when it is ready; otherwise invalid, and the decode starts in the background.
    // Invalid for good when the resource is unknown or does not decode.
    // Soon (urgent) ones go ahead of every request waiting; the others after them.
    juce::Image still (const juce::String& resourceName, bool soon = true);
    juce::Image stillNow (const juce::String& resourceName);

    // A knob frame (style 15..20, frame 0..count-1): ready, or invalid with the drawing started.
    juce::Image knobFrame (int styleId, int index);
    juce::Image knobFrameNow (int styleId, int index);
    // The ready frame of that knob closest to index (to show while the exact one is drawn), or
    // invalid when none is.
    juce::Image nearestKnobFrame (int styleId, int index);
    // Asks for the frames from..to (clamped) behind every request already waiting.
    void prefetchKnobFrames (int styleId, int from, int to);

    // An image made from others (the face composed at a window's size), under a key that names
    // everything it is made from: ready, or invalid with `make` started on the art threads. The
    // few most recently asked for are kept, so windows of one size share theirs.
    juce::Image derived (const juce::String& key, std::function<juce::Image()> make);
    static constexpr size_t derivedKept = 4;

    // Blocks until every requested image exists.
    void waitUntilIdle();

    // Bytes of knob frames kept at most (several full strokes of every knob at the art's size).
    static constexpr size_t knobBudgetBytes = 12u * 1024u * 1024u;
    size_t knobBytesHeld() const;

private:
    struct Key
    {
        std::string still; // empty for a knob frame
        int styleId = 0, index = 0;
        bool operator<(const Key& other) const
        {
            return std::tie (still, styleId, index) < std::tie (other.still, other.styleId, other.index);
        }
    };

    struct Entry
    {
        juce::Image image;
        bool done = false;   // the work has run (the image may still be invalid: a bad resource)
        bool queued = false; // waiting for or in the work
        std::list<Key>::iterator lru;
    };

    // An image stored as bands, waiting for them.
    struct Banded
    {
        std::string name;
        std::vector<std::string> bands;
    };

    juce::Image lookUp (const Key&, bool wait, bool urgent);
    void enqueue (const Key&, bool urgent);
    void requestBands (const Key&, bool urgent);
    // The banded image that has all its bands now, if any; called with the lock held.
    const Banded* completedBy (const Key& band) const;
    static juce::Image stack (const std::vector<juce::Image>& bands);
    juce::Image make (const Key&);
    void run();
    // Tells the workers to end, drops what waits and joins them (all but the calling thread, when it
    // is one of them); idempotent.
    void stopWorkers();
    void touch (Entry&, const Key&);
    void trimKnobFrames();
    void trimDerived();
    static bool isDerived (const Key& key) { return key.still.rfind (derivedPrefix, 0) == 0; }
    static constexpr const char* derivedPrefix = "derived:";

    // Wakes the workers, one post per request. A semaphore rather than a condition variable: a
    // post never blocks, so a stop that runs on one of the workers themselves (a host's handler of
    // a signal ending the process there) cannot hang in it, as waking a condition variable that the
    // calling thread is itself waiting in can inside the C library.
    class Wake
    {
    public:
        Wake();
        ~Wake();
        void post();
        void wait();
        Wake (const Wake&) = delete;
        Wake& operator= (const Wake&) = delete;

    private:
        sem_t semaphore;
    };

    mutable std::mutex lock;
    Wake workArrived;
    std::condition_variable workDone;
    std::map<Key, Entry> entries;
    std::deque<Key> queue;
    std::vector<Banded> banded;                                 // requested and not yet stacked
    std::list<Key> knobOrder;                                   // least recently shown first
    std::map<std::string, std::function<juce::Image()>> makers; // derived images not yet made
    std::list<Key> derivedOrder;                                // least recently asked for first
    size_t knobBytes = 0;
    int busy = 0;
    bool quitting = false;
    std::vector<std::thread> workers;
    // Last: the end of the process may stop the workers as soon as they exist.
    PluginThreads::Member threads { [this] { stopWorkers(); } };

    JUCE_DECLARE_NON_COPYABLE (ArtCache)
};

// Hears the art store finish work, on the message thread, for as long as it lives: a control that
// drew a stand-in (or nothing) asks again and repaints.
class ArtListener : private juce::ChangeListener
{
public:
    ArtListener (ArtCache& cache, std::function<void()> onArtReady);
    ~ArtListener() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ArtCache& cache;
    std::function<void()> onArtReady;

    JUCE_DECLARE_NON_COPYABLE (ArtListener)
};

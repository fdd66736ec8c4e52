/*
 * Keeps one map of entries, keyed by resource name or by knob style and frame, behind one mutex.
 * lookUp finds or creates an entry and queues its work, urgent at the front and the rest at the
 * back, posting the semaphore once per key. Each worker pops a key, makes the image outside the
 * lock, stores it, updates the recency lists and trims them, stacks a banded image once its last
 * band is in, then wakes blocked callers and broadcasts a change. `busy` covers work taken off the
 * queue but not yet stored, so waitUntilIdle sees the stacking step too. ArtListener passes each
 * broadcast to a callback.
 */
#include "ArtCache.h"

#include "KnobPainting.h"
#include "ui/controls/ControlArt.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// Enough to make a window's images side by side without crowding the host: opening the first one
// draws six knob frames and decodes the faceplate's six bands (and a circuit's overlay), each a few
// to fifty milliseconds of work here, then composes the face at the window's size.
constexpr int kWorkers = 4;

// Counted as four bytes per pixel whatever the format, and an invalid image as zero. The same
// function adds a frame to knobBytes when it is stored and subtracts it when it is trimmed, so the
// total returns to zero. Example: a 200 by 200 frame counts 160000 bytes.
size_t bytesOf (const juce::Image& image)
{
    return image.isValid() ? static_cast<size_t> (image.getWidth()) * static_cast<size_t> (image.getHeight()) * 4u : 0u;
}
} // namespace

ArtCache::ArtCache()
{
    // Started through the store's membership, so the end of the process stops them; when it has
    // already begun, none start and every request stays unanswered (and nobody waits for one).
    if (!threads.start (
            [this]
            {
                // The workers vector is filled only inside the start callback, so stopWorkers
                // joins nothing when start refused.
                for (int i = 0; i < kWorkers; ++i)
                    workers.emplace_back ([this] { run(); });
            }))
        quitting = true;
}

ArtCache::~ArtCache()
{
    threads.leave();
    // stopWorkers is idempotent: joined or detached threads are no longer joinable and are
    // skipped, so a call that comes after the process-end hook has already run it does nothing
    // more.
    stopWorkers();
}

void ArtCache::stopWorkers()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        quitting = true;
        // Keys dropped here stay marked queued, so they are never queued again and never answered.
        queue.clear();
    }
    // One post per worker wakes every worker blocked in Wake::wait; each one then sees quitting
    // and returns.
    for (size_t i = 0; i < workers.size(); ++i)
        workArrived.post();
    // The waits in lookUp and waitUntilIdle both accept quitting, so this releases them with
    // whatever they hold.
    workDone.notify_all();
    for (auto& worker : workers)
    {
        if (!worker.joinable())
            continue;
        // The end of the process may run on a worker: it cannot wait for itself.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

// The second argument 0 shares the semaphore between this process's threads only; it starts at 0,
// so a worker blocks until the first post.
ArtCache::Wake::Wake() { sem_init (&semaphore, 0, 0); }

ArtCache::Wake::~Wake() { sem_destroy (&semaphore); }

void ArtCache::Wake::post() { sem_post (&semaphore); }

void ArtCache::Wake::wait()
{
    // A wait cut short by a signal is retried. Any other failure returns, and run() then checks
    // the queue again anyway.
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

juce::Image ArtCache::still (const juce::String& resourceName, bool soon)
{
    // Stills carry style 0 and frame 0 in their key. The call never blocks, and `soon` decides
    // whether the request goes to the front of the queue.
    return lookUp ({ resourceName.toStdString(), 0, 0 }, false, soon);
}

juce::Image ArtCache::stillNow (const juce::String& resourceName)
{
    return lookUp ({ resourceName.toStdString(), 0, 0 }, true, true);
}

juce::Image ArtCache::knobFrame (int styleId, int index)
{
    const auto* knob = ControlArt::findKnob (styleId);
    // Unknown styles and out-of-range frames return before entries[] is touched, so bad requests
    // add no entries.
    if (knob == nullptr || !juce::isPositiveAndBelow (index, knob->frameCount))
        return {};
    // Knob frames are always urgent: they are asked for when they are about to be shown.
    return lookUp ({ {}, styleId, index }, false, true);
}

juce::Image ArtCache::knobFrameNow (int styleId, int index)
{
    const auto* knob = ControlArt::findKnob (styleId);
    if (knob == nullptr || !juce::isPositiveAndBelow (index, knob->frameCount))
        return {};
    return lookUp ({ {}, styleId, index }, true, true);
}

juce::Image ArtCache::nearestKnobFrame (int styleId, int index)
{
    const std::lock_guard<std::mutex> l (lock);
    juce::Image best;
    int bestDistance = std::numeric_limits<int>::max();
    // Knob keys have an empty name and so sort before every still, by style and then index.
    // Starting at frame 0 of this style walks its frames in index order and stops at the next
    // style.
    for (auto it = entries.lower_bound ({ {}, styleId, 0 });
         it != entries.end() && it->first.still.empty() && it->first.styleId == styleId; ++it)
    {
        const int distance = std::abs (it->first.index - index);
        // Only done, valid frames count; queued ones are skipped. On a tie the lower index wins
        // because the test is strict. Example: frames 10 and 14 ready, 12 asked for: both are 2
        // away, so 10 is returned.
        if (it->second.done && it->second.image.isValid() && distance < bestDistance)
        {
            best = it->second.image;
            bestDistance = distance;
        }
    }
    return best;
}

void ArtCache::prefetchKnobFrames (int styleId, int from, int to)
{
    const auto* knob = ControlArt::findKnob (styleId);
    if (knob == nullptr)
        return;

    const std::lock_guard<std::mutex> l (lock);
    // Example: with 64 frames, from -3 to 70 becomes 0..63; from greater than to queues nothing.
    for (int i = juce::jmax (0, from); i <= juce::jmin (knob->frameCount - 1, to); ++i)
    {
        const Key key { {}, styleId, i };
        auto& entry = entries[key];
        if (!entry.done && !entry.queued)
            enqueue (key, false);
    }
}

juce::Image ArtCache::derived (const juce::String& key, std::function<juce::Image()> make)
{
    const Key k { derivedPrefix + key.toStdString(), 0, 0 };
    {
        const std::lock_guard<std::mutex> l (lock);
        const auto it = entries.find (k);
        // A maker is stored only when no work for the key is pending or done, so while one is in
        // flight a second call's `make` is dropped. A derived image trimmed away has no entry and
        // gets its new maker. The maker is in place before lookUp queues the key, so make() finds
        // it.
        if (it == entries.end() || (!it->second.done && !it->second.queued))
            makers[k.still] = std::move (make);
    }
    return lookUp (k, false, true);
}

void ArtCache::waitUntilIdle()
{
    std::unique_lock<std::mutex> l (lock);
    // An empty queue alone would not do: busy stays above zero from the moment a worker pops a key
    // until the image, and any stacked image, is stored.
    workDone.wait (l, [this] { return quitting || (queue.empty() && busy == 0); });
}

size_t ArtCache::knobBytesHeld() const
{
    const std::lock_guard<std::mutex> l (lock);
    return knobBytes;
}

//==============================================================================
juce::Image ArtCache::lookUp (const Key& key, bool wait, bool urgent)
{
    std::unique_lock<std::mutex> l (lock);
    // operator[] creates an empty entry on the first request for a key.
    auto& entry = entries[key];

    // done also covers a failed decode (invalid image), so a bad resource is answered at once and
    // never retried.
    if (entry.done)
    {
        touch (entry, key);
        return entry.image;
    }

    if (!entry.queued)
    {
        // A name with bands queues its bands instead; the banded name itself never enters the
        // queue.
        if (!key.still.empty() && !ControlArt::bandsOf (juce::String (key.still)).empty())
            requestBands (key, urgent);
        else
            enqueue (key, urgent);
    }
    else if (urgent)
    {
        // Asked for ahead of the pointer, needed now: to the front of the queue if not yet started.
        if (const auto it =
                std::find_if (queue.begin(), queue.end(), [&key] (const Key& k) { return !(k < key) && !(key < k); });
            it != queue.end())
        {
            queue.erase (it);
            queue.push_front (key);
        }
    }

    if (!wait)
        return {};

    // Entries that are waited for are never trimmed: only done knob frames at the far end of the
    // recently-shown order go.
    workDone.wait (l, [this, &key] { return quitting || entries[key].done; });
    auto& done = entries[key];
    // Moves a knob frame or derived image to the newest end of its recency list.
    touch (done, key);
    return done.image;
}

void ArtCache::enqueue (const Key& key, bool urgent)
{
    // Marked queued before the post, so a second request for the key does not queue it twice.
    entries[key].queued = true;
    if (urgent)
        queue.push_front (key);
    else
        queue.push_back (key);
    workArrived.post();
}

void ArtCache::requestBands (const Key& key, bool urgent)
{
    Banded request { key.still, {} };
    for (const auto& band : ControlArt::bandsOf (juce::String (key.still)))
    {
        // Each band is an ordinary still key. It is queued only when it is neither done nor
        // already queued.
        request.bands.push_back (band.toStdString());
        const Key bandKey { band.toStdString(), 0, 0 };
        auto& entry = entries[bandKey];
        if (!entry.done && !entry.queued)
            enqueue (bandKey, urgent);
    }
    // The banded name is marked queued although it is never in the queue, so asking again does not
    // make a second request; a worker marks it done when it stacks it.
    entries[key].queued = true;
    banded.push_back (std::move (request));
}

// Returns the first pending banded image that lists this band and has every band done. A worker
// marks its band done before calling here, so whichever band finishes last completes the image.
// Example: five of six bands done gives nothing; the sixth returns the request.
const ArtCache::Banded* ArtCache::completedBy (const Key& band) const
{
    for (const auto& b : banded)
        if (std::find (b.bands.begin(), b.bands.end(), band.still) != b.bands.end() &&
            std::all_of (b.bands.begin(), b.bands.end(),
                         [this] (const std::string& name)
                         {
                             const auto it = entries.find ({ name, 0, 0 });
                             return it != entries.end() && it->second.done;
                         }))
            return &b;
    return nullptr;
}

juce::Image ArtCache::stack (const std::vector<juce::Image>& bands)
{
    int width = 0, height = 0;
    for (const auto& band : bands)
    {
        // Every band must be valid, share the first band's pixel format and share its width;
        // otherwise the banded image is stored as done and invalid.
        if (!band.isValid() || band.getFormat() != bands.front().getFormat() ||
            (width != 0 && band.getWidth() != width))
            return {};
        width = band.getWidth();
        // Heights add. Example: six bands of 1200 by 200 stack into 1200 by 1200.
        height += band.getHeight();
    }
    if (width == 0)
        return {};

    // Not cleared: every row is written below.
    juce::Image whole (bands.front().getFormat(), width, height, false);
    const juce::Image::BitmapData out (whole, juce::Image::BitmapData::writeOnly);
    int y = 0;
    for (const auto& band : bands)
    {
        const juce::Image::BitmapData in (band, juce::Image::BitmapData::readOnly);
        for (int row = 0; row < in.height; ++row, ++y)
            std::memcpy (out.getLinePointer (y), in.getLinePointer (row),
                         static_cast<size_t> (in.width * in.pixelStride));
    }
    return whole;
}

juce::Image ArtCache::make (const Key& key)
{
    if (isDerived (key))
    {
        std::function<juce::Image()> maker;
        {
            const std::lock_guard<std::mutex> l (lock);
            // The maker is taken out under the lock and called outside it, so a long composition
            // blocks no one. A missing maker gives an invalid image, stored as done.
            if (const auto it = makers.find (key.still); it != makers.end())
            {
                maker = std::move (it->second);
                makers.erase (it);
            }
        }
        return maker ? maker() : juce::Image();
    }

    if (!key.still.empty())
    {
        const auto* art = ControlArt::findImage (juce::String (key.still));
        // An unknown name or an empty resource gives an invalid image without calling the decoder.
        if (art == nullptr || art->data == nullptr || art->dataSize <= 0)
            return {};
        return juce::ImageFileFormat::loadFrom (art->data, static_cast<size_t> (art->dataSize));
    }

    const auto* knob = ControlArt::findKnob (key.styleId);
    if (knob == nullptr)
        return {};
    // Drawn at the size the knob's art table gives.
    return KnobPainting::renderFrame (knob->look(), knob->frameWidth, knob->frameHeight, key.index, knob->frameCount);
}

void ArtCache::run()
{
    // Names the thread so it can be told apart in debuggers and process lists.
    pthread_setname_np (pthread_self(), "T46 Art");

    for (;;)
    {
        Key key;
        {
            std::unique_lock<std::mutex> l (lock);
            // A worker can take a key without using up its post, so the semaphore can count more
            // than the queue holds. A wakeup may then find the queue empty, and the loop waits
            // again. The lock is released while waiting so requests can still queue.
            while (!quitting && queue.empty())
            {
                l.unlock();
                workArrived.wait();
                l.lock();
            }
            if (quitting)
                return;
            key = queue.front();
            queue.pop_front();
            // Raised under the same lock as the pop, so waitUntilIdle never sees an empty queue
            // and zero busy while this key is pending.
            ++busy;
        }

        auto image = make (key);

        Banded complete;
        std::vector<juce::Image> bands;
        {
            const std::lock_guard<std::mutex> l (lock);
            auto& entry = entries[key];
            entry.image = std::move (image);
            entry.done = true;
            entry.queued = false;
            // Knob frames add their bytes, join the newest end of the frame order, and may push
            // the oldest frames out. Stills other than derived images are on no list and are not
            // trimmed.
            if (key.still.empty())
            {
                knobBytes += bytesOf (entry.image);
                entry.lru = knobOrder.insert (knobOrder.end(), key);
                trimKnobFrames();
            }
            else if (isDerived (key))
            {
                entry.lru = derivedOrder.insert (derivedOrder.end(), key);
                trimDerived();
            }

            // The last band of an image stacks it (outside the lock); the bands then go.
            if (const auto* b = completedBy (key))
            {
                // Copied before erasing, because b points into the vector.
                complete = *b;
                banded.erase (banded.begin() + (b - banded.data()));
                for (const auto& name : complete.bands)
                {
                    const auto it = entries.find ({ name, 0, 0 });
                    bands.push_back (it->second.image);
                    // The bands' entries go, so their pixels live on only in the stacked image.
                    entries.erase (it);
                }
            }
            // With a stack to build, busy stays up until the stacked image is stored.
            if (complete.bands.empty())
                --busy;
        }

        if (!complete.bands.empty())
        {
            auto whole = stack (bands);
            bands.clear();
            const std::lock_guard<std::mutex> l (lock);
            auto& entry = entries[{ complete.name, 0, 0 }];
            entry.image = std::move (whole);
            entry.done = true;
            entry.queued = false;
            --busy;
        }

        // Wakes lookUp's waits and waitUntilIdle to check their conditions again; listeners hear
        // of the change later, on the message thread.
        workDone.notify_all();
        sendChangeMessage();
    }
}

void ArtCache::touch (Entry& entry, const Key& key)
{
    // Only done entries have an lru iterator, and plain stills have none.
    if (!entry.done)
        return;
    if (key.still.empty())
        knobOrder.splice (knobOrder.end(), knobOrder, entry.lru);
    else if (isDerived (key))
        derivedOrder.splice (derivedOrder.end(), derivedOrder, entry.lru);
}

void ArtCache::trimDerived()
{
    // Example: with derivedKept at 4, storing a fifth derived image erases the one asked for least
    // recently.
    while (derivedOrder.size() > derivedKept)
    {
        entries.erase (derivedOrder.front());
        derivedOrder.pop_front();
    }
}

void ArtCache::trimKnobFrames()
{
    // The newest frame (at the back) always stays.
    while (knobBytes > knobBudgetBytes && knobOrder.size() > 1)
    {
        const auto oldest = knobOrder.front();
        knobOrder.pop_front();
        const auto it = entries.find (oldest);
        knobBytes -= bytesOf (it->second.image);
        entries.erase (it);
    }
}

//==============================================================================
ArtListener::ArtListener (ArtCache& c, std::function<void()> callback) : cache (c), onArtReady (std::move (callback))
{
    // Registered for the listener's whole life and removed in its destructor, so the callback
    // never runs after it is gone.
    cache.addChangeListener (this);
}

ArtListener::~ArtListener() { cache.removeChangeListener (this); }

void ArtListener::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // An empty callback is allowed and does nothing.
    if (onArtReady)
        onArtReady();
}

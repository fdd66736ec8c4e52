#include "EmbeddedFonts.h"

#include "BinaryData.h"
#include "shared/PluginThreads.h"

#include <pthread.h>

#include <mutex>
#include <thread>

namespace EmbeddedFonts
{
juce::Typeface::Ptr regular()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterRegular_otf, (size_t)BinaryData::InterRegular_otfSize);
    return face;
}

juce::Typeface::Ptr bold()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_otf, (size_t)BinaryData::InterBold_otfSize);
    return face;
}

juce::Typeface::Ptr boldItalic()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterBoldItalic_otf, (size_t)BinaryData::InterBoldItalic_otfSize);
    return face;
}

juce::Typeface::Ptr typefaceFor (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name != juce::Font::getDefaultSansSerifFontName() && name != "Inter")
        return nullptr;

    if (font.isBold())
        return font.isItalic() ? boldItalic() : bold();

    return regular();
}

namespace
{
    // The thread that makes the faces. Every instance's destructor waits for it, which a host's
    // teardown reaches before the framework shuts down. A process that ends with an instance still
    // alive (a scanner or a host that quits without releasing it) stops it with every other thread
    // of the plug-in before the first of the module's statics goes (PluginThreads): the thread runs
    // the framework's font code, which uses statics of its own (the string pool, the typeface list)
    // that are made later than this object and so destroyed earlier.
    struct Preparation
    {
        ~Preparation()
        {
            member.leave();
            finish (false);
        }

        void finish (bool forGood)
        {
            const std::lock_guard<std::mutex> l (lock);
            closed = closed || forGood;
            if (!thread.joinable())
                return;
            // The end of the process may run on the preparation itself: it cannot wait for itself.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }

        std::mutex lock;
        std::thread thread;
        bool closed = false; // the process is ending: no thread is started any more
        // Last, so that the end of the process never stops a preparation not yet made.
        PluginThreads::Member member { [this] { finish (true); } };
    } preparation;
} // namespace

void prepareInBackground()
{
    // The preparation's lock inside the start: the end of the process takes them in that order.
    preparation.member.start (
        []
        {
            const std::lock_guard<std::mutex> l (preparation.lock);
            if (preparation.thread.joinable() || preparation.closed)
                return;
            preparation.thread = std::thread (
                []
                {
                    pthread_setname_np (pthread_self(), "T46 Fonts");
                    regular();
                    bold();
                    boldItalic();
                });
        });
}

void finishPreparing() { preparation.finish (false); }
} // namespace EmbeddedFonts

// t46_artgen: draws every image of the art manifest (source/ui/controls/ArtManifest.h) into PNG
// files. The build runs it and embeds its output; the PNGs are never edited by hand.
//
// Usage: t46_artgen <output folder> <Inter font folder> [resource ...]
//        With resource names, only those images are drawn (for quick iterations on one image).
//        A knob's strip ("T46_knob_big_141f_png") is drawn only when named: the window draws its
//        knobs at run time, so the build neither needs nor embeds them.
//
//        t46_artgen --lettering <output file> <Inter font folder>
//        Lists every line of lettering on the face with each circuit, one a line: circuit, type
//        size (the font's point height) and outline (left, top, width, height) in art pixels, then
//        the text, separated by tabs. The user guides' pictures read it to know how small the face's lettering prints.

#include "ArtCanvas.h"
#include "ArtText.h"
#include "FaceplateArt.h"
#include "Painters.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Entry
{
    const char* resource;
    int width, height, frames;
    std::function<juce::Image()> paint;
    bool onRequestOnly;
};

#define T46_ENTRY(resource, width, height, frames, painter)                                                            \
    Entry { #resource, width, height, frames, &artgen::painters::painter, false },
#define T46_KNOB_ENTRY(name, style, frameWidth, frameHeight, frames, look)                                             \
    Entry { #name "_png",                                                                                              \
            frameWidth,                                                                                                \
            frameHeight * frames,                                                                                      \
            frames,                                                                                                    \
            [] { return artgen::painters::knobStrip (frameWidth, frameHeight, frames, KnobPainting::looks::look()); }, \
            true },
const Entry kManifest[] = { T46_ART_MANIFEST (T46_ENTRY) T46_KNOB_MANIFEST (T46_KNOB_ENTRY) };
#undef T46_KNOB_ENTRY
#undef T46_ENTRY

juce::String fileNameFor (const juce::String& resource) { return resource.dropLastCharacters (4) + ".png"; }

int writeLettering (const juce::File& out)
{
    juce::String table;
    for (int circuit = 0; circuit < 3; ++circuit)
        for (const auto& line : artgen::faceLettering (circuit))
            table << circuit << "\t" << line.size << "\t" << line.bounds.getX() << "\t" << line.bounds.getY() << "\t"
                  << line.bounds.getWidth() << "\t" << line.bounds.getHeight() << "\t" << line.text << "\n";
    if (!out.replaceWithText (table, false, false, "\n"))
    {
        std::cerr << "t46_artgen: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: t46_artgen <output folder> <Inter font folder> [resource ...]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (juce::String (argv[1]) == "--lettering")
    {
        if (argc != 4)
        {
            std::cerr << "usage: t46_artgen --lettering <output file> <Inter font folder>\n";
            return 2;
        }
        artgen::setFontFolder (cwd.getChildFile (argv[3]));
        return writeLettering (cwd.getChildFile (argv[2]));
    }

    const juce::File outDir (cwd.getChildFile (argv[1]));
    artgen::setFontFolder (cwd.getChildFile (argv[2]));

    juce::StringArray only;
    for (int i = 3; i < argc; ++i)
        only.add (argv[i]);

    if (!outDir.createDirectory())
    {
        std::cerr << "t46_artgen: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    std::vector<const Entry*> work;
    for (const auto& e : kManifest)
        if (only.isEmpty() ? !e.onRequestOnly : only.contains (e.resource))
            work.push_back (&e);

    // The images are independent; draw them side by side, in manifest order. The knob strips,
    // the slowest, come first there, so no thread starts one of them last. The circuit faces the
    // overlays and glows are made from are drawn once and shared.
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex report;

    auto worker = [&]
    {
        for (size_t i = next++; i < work.size(); i = next++)
        {
            const auto& e = *work[i];
            const auto image = e.paint();
            const auto file = outDir.getChildFile (fileNameFor (e.resource));

            if (image.getWidth() != e.width || image.getHeight() != e.height)
            {
                const std::lock_guard<std::mutex> lock (report);
                std::cerr << "t46_artgen: " << e.resource << " came out " << image.getWidth() << "x"
                          << image.getHeight() << ", the manifest says " << e.width << "x" << e.height << "\n";
                failed = true;
                continue;
            }

            if (!artgen::writePng (image, file))
            {
                const std::lock_guard<std::mutex> lock (report);
                std::cerr << "t46_artgen: cannot write " << file.getFullPathName() << "\n";
                failed = true;
            }
        }
    };

    const auto threads = juce::jlimit (1u, 8u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back (worker);
    for (auto& t : pool)
        t.join();

    return failed ? 1 : 0;
}

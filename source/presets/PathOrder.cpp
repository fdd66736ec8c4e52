#include "presets/PresetStore.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <vector>

// The order of the browser's lists: paths compared component by component, each component in the
// framework's natural order (numbers by value, letter case ignored).
namespace PresetStore
{
int comparePathsByComponent (const juce::File& a, const juce::File& b)
{
    const auto pa = juce::StringArray::fromTokens (a.getFullPathName(), "/", "");
    const auto pb = juce::StringArray::fromTokens (b.getFullPathName(), "/", "");

    const int shared = std::min (pa.size(), pb.size());
    for (int i = 0; i < shared; ++i)
        if (const int c = pa[i].compareNatural (pb[i], false); c != 0)
            return c;

    return pa.size() < pb.size() ? -1 : (pa.size() > pb.size() ? 1 : 0);
}

void sortPathsByComponent (juce::Array<juce::File>& files)
{
    if (files.size() < 2)
        return;
    const auto count = static_cast<size_t> (files.size());

    // The folders all paths begin with (the bank root at least) compare equal whatever follows:
    // only what comes after the longest common run of whole leading components is compared.
    const char* first = files.getReference (0).getFullPathName().toRawUTF8();
    size_t common = std::strlen (first);
    for (const auto& file : files)
    {
        const char* path = file.getFullPathName().toRawUTF8();
        size_t i = 0;
        while (i < common && path[i] == first[i])
            ++i;
        common = i;
    }
    while (common > 0 && first[common - 1] != '/')
        --common;

    // The rest of each path split at its separators, once (the files keep the bytes).
    std::vector<std::string_view> parts;
    std::vector<size_t> partsFrom (count + 1, 0);
    for (size_t f = 0; f < count; ++f)
    {
        const std::string_view rest (files.getReference (static_cast<int> (f)).getFullPathName().toRawUTF8() + common);
        for (size_t from = 0;;)
        {
            const auto slash = rest.find ('/', from);
            parts.push_back (
                rest.substr (from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
            if (slash == std::string_view::npos)
                break;
            from = slash + 1;
        }
        partsFrom[f + 1] = parts.size();
    }

    // Each distinct component ranked once by the natural comparison (equal ones share a rank): a
    // list of 5,000 presets in 50 folders has 150 of them, where comparing the paths themselves
    // compared components some 120,000 times, each stepping and folding character by character.
    std::unordered_map<std::string_view, int> indexOf;
    std::vector<juce::String> distinct;
    std::vector<int> partIndex (parts.size());
    for (size_t p = 0; p < parts.size(); ++p)
    {
        const auto [known, isNew] = indexOf.try_emplace (parts[p], static_cast<int> (distinct.size()));
        if (isNew)
            distinct.push_back (juce::String::fromUTF8 (parts[p].data(), static_cast<int> (parts[p].size())));
        partIndex[p] = known->second;
    }

    std::vector<int> byName (distinct.size());
    std::iota (byName.begin(), byName.end(), 0);
    const auto natural = [&distinct] (int a, int b)
    { return distinct[static_cast<size_t> (a)].compareNatural (distinct[static_cast<size_t> (b)], false); };
    std::stable_sort (byName.begin(), byName.end(), [&natural] (int a, int b) { return natural (a, b) < 0; });
    std::vector<int> rank (distinct.size());
    for (size_t i = 0, r = 0; i < byName.size(); ++i)
    {
        if (i > 0 && natural (byName[i - 1], byName[i]) != 0)
            ++r;
        rank[static_cast<size_t> (byName[i])] = static_cast<int> (r);
    }
    std::vector<int> ranks (parts.size());
    for (size_t p = 0; p < parts.size(); ++p)
        ranks[p] = rank[static_cast<size_t> (partIndex[p])];

    // Component by component, as comparePathsByComponent compares; stable, as the list was.
    std::vector<size_t> order (count);
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b)
                      {
                          return std::lexicographical_compare (ranks.begin() + static_cast<long> (partsFrom[a]),
                                                               ranks.begin() + static_cast<long> (partsFrom[a + 1]),
                                                               ranks.begin() + static_cast<long> (partsFrom[b]),
                                                               ranks.begin() + static_cast<long> (partsFrom[b + 1]));
                      });

    juce::Array<juce::File> sorted;
    sorted.ensureStorageAllocated (files.size());
    for (const auto f : order)
        sorted.add (files.getReference (static_cast<int> (f)));
    files.swapWith (sorted);
}
} // namespace PresetStore

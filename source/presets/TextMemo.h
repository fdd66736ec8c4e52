#pragma once

#include <juce_core/juce_core.h>

#include "presets/FavouriteKeys.h"

#include <cstring>
#include <iterator>
#include <unordered_map>

namespace PresetStore
{
// What a pure function made of each text of a list (the favourites' keys), kept from one pass
// over the list to the next: the list is read again at every click of a star, and working out the
// same thing from each of thousands of unchanged keys again cost more than the rest of a read.
// Only what the function makes of the text alone may be kept here, never what the file system
// says. Holds at most about twice the texts of the latest pass. One pass at a time.
template <typename Value>
class TextMemo
{
public:
    class Pass
    {
    public:
        explicit Pass (TextMemo& memoToUse) : memo (memoToUse) { ++memo.passes; }

        // Once the memo holds twice what this pass asked about, the texts it did not ask about go
        // (only then: walking thousands of them after every pass cost more than keeping them).
        ~Pass()
        {
            if (memo.kept.size() <= 2 * asked + kSlack)
                return;
            for (auto it = memo.kept.begin(); it != memo.kept.end();)
                it = it->second.pass == memo.passes ? std::next (it) : memo.kept.erase (it);
        }

        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

        // make() for this text: kept from an earlier pass, or made now and kept.
        template <typename Make>
        const Value& get (const juce::String& text, Make&& make)
        {
            auto [it, isNew] = memo.kept.try_emplace (text);
            if (isNew)
                it->second.value = make();
            if (it->second.pass != memo.passes)
                ++asked;
            it->second.pass = memo.passes;
            return it->second.value;
        }

    private:
        static constexpr size_t kSlack = 64;
        TextMemo& memo;
        size_t asked = 0;
    };

    void clear() { kept.clear(); }

private:
    // Texts compared as bytes: the framework compares them character by character.
    struct BytesEqual
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return a.toRawUTF8() == b.toRawUTF8() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
        }
    };

    struct Kept
    {
        Value value {};
        unsigned pass = 0;
    };

    std::unordered_map<juce::String, Kept, FavouriteKeys::BytesHash, BytesEqual> kept;
    unsigned passes = 0;
};
} // namespace PresetStore

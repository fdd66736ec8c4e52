// The digest that decides, where only a file's change time moved, whether its bytes are still the
// ones known: SHA-256 as published, across the block boundaries where its padding changes, and its
// text form as the host state stores it.

#include "presets/ContentDigest.h"

#include <gtest/gtest.h>

#include <string>

// Each input is hashed in a single call, and the digest must be marked known for every input, the
// empty one included.
TEST (ContentDigest, MatchesTheStandardsDigests)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* hex;
    };
    // Padding adds one 0x80 byte plus an 8-byte length. So 55 bytes plus 9 fill exactly 64 and
    // stay in one block; at 56 bytes the length spills into a second block; and 64 bytes fill one
    // block, leaving the padding a block of its own.
    const Case cases[] = {
        { "nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "two blocks (56 bytes)", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "55 bytes: the length still fits the block", std::string (55, 'a'),
          "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { "64 bytes: one whole block", std::string (64, 'a'),
          "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { "a million bytes", std::string (1000000, 'a'),
          "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& c : cases)
    {
        const auto digest = ContentDigest::of (c.bytes.data(), c.bytes.size());
        EXPECT_TRUE (digest.known) << c.what;
        EXPECT_EQ (digest.toHex(), juce::String (c.hex)) << c.what;
    }
}

TEST (ContentDigest, TextFormRoundTripsAndRefusesAnythingElse)
{
    const std::string bytes = "preset bytes";
    const auto digest = ContentDigest::of (bytes.data(), bytes.size());
    EXPECT_TRUE (ContentDigest::fromHex (digest.toHex()).sameAs (digest));
    // Upper-case hex parses to the same digest.
    EXPECT_TRUE (ContentDigest::fromHex (digest.toHex().toUpperCase()).sameAs (digest));

    const std::string other = "preset bytez";
    EXPECT_FALSE (ContentDigest::of (other.data(), other.size()).sameAs (digest));
    // A default digest is unknown, and sameAs refuses even two unknowns, so an unreadable digest
    // never counts as a match.
    EXPECT_FALSE (ContentDigest().sameAs (ContentDigest())) << "two unknown digests say nothing";

    // Rejected forms: empty text, 63 or 65 characters, a non-hex character, and a leading space.
    for (const auto& text : { juce::String(), digest.toHex().dropLastCharacters (1), digest.toHex() + "0",
                              digest.toHex().replaceSection (10, 1, "g"), digest.toHex().replaceSection (0, 1, " ") })
        EXPECT_FALSE (ContentDigest::fromHex (text).known) << text;
}

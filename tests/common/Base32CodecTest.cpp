/*
 * Checks the base-32 codec against the RFC 4648 vectors, full round trips and the decoder's
 * lenient handling of padding, stray characters and non-ASCII text, then the thin wrappers in
 * Base32Additions. A replacement global operator new lets one test make every allocation throw, so
 * the codec's failure path can be seen: an absent result and a warning on stderr. The tests share
 * only that flag and the vector table.
 */
#include "common/Base32Codec.h"

#include "common/Base32Additions.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

using kesh::Base32Codec;
using kesh::Bytes;
using kesh::bytesFromString;

// Lets a test make every allocation fail, to reach the codec's failure path. The replacement
// pairs malloc with free throughout; GCC cannot see that across the inlined library code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// The replacement operator new reads this flag; a test sets it just around the calls that must
// fail.
std::atomic<bool> failAllocations{false};
} // namespace

// Replaces allocation for the whole test binary. Zero-size requests ask malloc for one byte,
// because malloc(0) may return null and would then be taken as a failure.
void* operator new(std::size_t size) {
    if (failAllocations.load()) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both delete forms free with std::free to match the malloc above; the sized form ignores the
// size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

struct Vector {
    std::string plain;
    std::string encoded;
};

// RFC 4648, section 10.
const std::vector<Vector> rfcVectors = {
    {"", ""},
    {"f", "MY======"},
    {"fo", "MZXQ===="},
    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="},
    {"fooba", "MZXW6YTB"},
    {"foobar", "MZXW6YTBOI======"},
};

// The cast to unsigned char keeps each byte in the range that std::tolower accepts.
std::string lowercased(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

TEST(Base32Codec, EncodesTheRfc4648Vectors) {
    for (const auto& v : rfcVectors) {
        EXPECT_EQ(Base32Codec::base32StringFromData(bytesFromString(v.plain)), v.encoded)
            << v.plain;
    }
}

TEST(Base32Codec, DecodesTheRfc4648VectorsInEitherCaseWithOrWithoutPadding) {
    for (const auto& v : rfcVectors) {
        std::string unpadded = v.encoded;
        // With every '=' gone, the decoder has to work out the tail from the character count
        // alone.
        std::erase(unpadded, '=');
        for (const auto& text : {v.encoded, lowercased(v.encoded), unpadded}) {
            EXPECT_EQ(Base32Codec::dataFromBase32String(text), bytesFromString(v.plain)) << text;
        }
    }
}

// Every bit position of every byte value, and every tail length, survive a round trip.
TEST(Base32Codec, RoundTripsAllByteValuesAtEveryTailLength) {
    Bytes data;
    // Since 167 is odd, i * 167 + 13 taken mod 256 visits all 256 byte values in the first 256
    // steps (13, 180, 91, ...), and the slices then cover every length from 0 to 260.
    for (int i = 0; i < 256 + 4; ++i) {
        data.push_back(static_cast<std::uint8_t>(i * 167 + 13));
    }
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const Bytes slice(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        const auto encoded = Base32Codec::base32StringFromData(slice);
        ASSERT_TRUE(encoded);
        // Each started group of 5 bytes becomes 8 padded characters; for example, length 6 gives
        // (6 + 4) / 5 * 8 = 16, the length of the "foobar" vector.
        EXPECT_EQ(encoded->size(), (length + 4) / 5 * 8);
        EXPECT_EQ(Base32Codec::dataFromBase32String(*encoded), slice) << *encoded;
    }
}

// In the "ME==ME==" case, "MEME" is the values 12, 4, 12, 4, which make 20 bits: 01100001 (0x61),
// 00011000 (0x18) and four leftover bits, which give no byte.
TEST(Base32Codec, DecoderIsLenient) {
    const struct {
        std::string text;
        Bytes expected;
    } cases[] = {
        // "=" anywhere is dropped and decoding carries on after it.
        {"ME==ME==", {0x61, 0x18}},
        {"MEME", {0x61, 0x18}},
        {"=M=Z=X=W=6=Y=T=B=", bytesFromString("fooba")},
        // Characters outside the alphabet are skipped: spaces, hyphens, 0, 1, 8, 9, controls.
        {"MZXW 6YTB-OI", bytesFromString("foobar")},
        {"0M1Z8X9W6\tYTB\nOI", bytesFromString("foobar")},
        {std::string("MZ\0XW6", 6), bytesFromString("foo")},
        {"- 0189", {}},
        {"====", {}},
        // A lone leftover value still yields a byte: its 5 bits, then zeros.
        {"M", {0x60}},
        {"7", {0xF8}},
        // Text with anything outside ASCII gives nothing at all.
        {"MZXW6\xC3\xA9", {}},
        {"\xFF", {}},
    };
    for (const auto& c : cases) {
        const auto decoded = Base32Codec::dataFromBase32String(c.text);
        // Even empty and non-ASCII input must give a present, possibly empty, result; only the
        // allocation-failure test below expects an absent one.
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(*decoded, c.expected) << c.text;
    }
}

TEST(Base32Codec, AllocationFailureGivesAbsentAndAWarning) {
    // Both inputs are non-empty, so each call has output to build.
    const Bytes data(40, 0xAB);
    const std::string text(64, 'A');

    testing::internal::CaptureStderr();
    failAllocations = true;
    const auto encoded = Base32Codec::base32StringFromData(data);
    const auto decoded = Base32Codec::dataFromBase32String(text);
    // Cleared before GetCapturedStderr, which builds a std::string and would otherwise throw as
    // well.
    failAllocations = false;
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(encoded);
    EXPECT_FALSE(decoded);
    // The expected text ends with std::bad_alloc's own what(), so the match holds whatever message
    // the library uses.
    EXPECT_NE(log.find("WARNING: error occured while tring to encode base 32 data: " +
                       std::string(std::bad_alloc().what())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: error occured while decoding base 32 string: " +
                       std::string(std::bad_alloc().what())),
              std::string::npos)
        << log;
}

TEST(Base32Additions, ForwardTextAndBytes) {
    EXPECT_EQ(kesh::base32EncodedString("foobar"), "MZXW6YTBOI======");
    EXPECT_EQ(kesh::base32String(bytesFromString("foob")), "MZXW6YQ=");
    EXPECT_EQ(kesh::base32DecodedData("mzxw6ytb"), bytesFromString("fooba"));
    EXPECT_EQ(kesh::base32DecodedString("MZXW6YTBOI"), "foobar");
    // Empty text decodes to a present, empty string, not to an absent one.
    EXPECT_EQ(kesh::base32DecodedString(""), "");

    const std::string multibyte = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91";
    // Multi-byte UTF-8 text must come back unchanged through encoding and decoding.
    EXPECT_EQ(kesh::base32DecodedString(*kesh::base32EncodedString(multibyte)), multibyte);
}

TEST(Base32Additions, DecodedStringIsAbsentForBytesThatAreNotUtf8) {
    const Bytes invalid[] = {
        {0xFF},                   // never valid
        {0xC3},                   // truncated sequence
        {0xC0, 0xAF},             // overlong "/"
        {0xED, 0xA0, 0x80},       // UTF-16 surrogate
        {0xF4, 0x90, 0x80, 0x80}, // above U+10FFFF
    };
    for (const auto& bytes : invalid) {
        // Each sequence is encoded with the codec itself, so only the UTF-8 check in
        // base32DecodedString can reject it.
        const auto encoded = Base32Codec::base32StringFromData(bytes);
        ASSERT_TRUE(encoded);
        EXPECT_FALSE(kesh::base32DecodedString(*encoded)) << *encoded;
    }
}

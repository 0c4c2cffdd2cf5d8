#include "platform/text/Utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace utf8 = kesh::utf8;

TEST(Utf8, AcceptsWellFormedAndRejectsMalformedText) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA9", true},          // é
        {"\xE2\x9C\x93", true},      // ✓
        {"\xF0\x9F\x94\x91", true},  // U+1F511
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC3", false},             // cut short
        {"\xE2\x9C", false},         // cut short
        {"\x80", false},             // lone continuation byte
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},     // surrogate U+D800
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xFF", false},
        {std::string("a\0b", 3), true}, // NUL is a character
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(utf8::isValid(text), valid) << testing::PrintToString(text);
    }
}

TEST(Utf8, ConvertsToUtf16CodeUnits) {
    EXPECT_EQ(utf8::toUtf16("A\xC3\xA9\xE2\x9C\x93"), std::u16string(u"A\u00e9\u2713"));
    // Beyond the basic plane: a surrogate pair, two code units.
    EXPECT_EQ(utf8::toUtf16("\xF0\x9F\x94\x91"), std::u16string(u"\U0001F511"));
    EXPECT_EQ(utf8::toUtf16("\xF0\x9F\x94\x91")->size(), 2u);
    EXPECT_FALSE(utf8::toUtf16("\xED\xA0\x80"));
    EXPECT_TRUE(utf8::isAscii("abc"));
    EXPECT_FALSE(utf8::isAscii("\xC3\xA9"));
}

// Readers that replace bad bytes and go on: every code point once, one step per bad byte, and
// what they write back reads the same.
TEST(Utf8, StepsThroughMalformedTextOneBadByteAtATime) {
    const std::string text = "a\xC3\xA9\xFF\xE2\x9C\x93\xF0\x9F\x94\x91\xE2\x9C";
    std::vector<std::optional<char32_t>> read;
    std::string rewritten;
    for (std::size_t position = 0; position < text.size();) {
        read.push_back(utf8::nextCodePoint(text, position));
        utf8::appendCodePoint(rewritten, read.back().value_or(U'\uFFFD'));
    }
    const std::vector<std::optional<char32_t>> expected{
        U'a', U'\u00e9', std::nullopt, U'\u2713', U'\U0001F511', std::nullopt, std::nullopt};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(rewritten,
              "a\xC3\xA9\xEF\xBF\xBD\xE2\x9C\x93\xF0\x9F\x94\x91\xEF\xBF\xBD\xEF\xBF\xBD");
}

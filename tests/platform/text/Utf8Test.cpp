#include "platform/text/Utf8.h"

#include <gtest/gtest.h>
#include <string>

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

/*
 * Decodes and encodes UTF-8 by hand around one strict decoder, next, which rejects overlong forms,
 * surrogates, values above U+10FFFF and cut-off sequences. isValid, toUtf16 and nextCodePoint all
 * decode with it and differ only on a malformed byte: isValid and toUtf16 reject the whole text,
 * while nextCodePoint skips that byte. appendCodePoint encodes the code points the decoder
 * accepts.
 */
#include "platform/text/Utf8.h"

#include <cstdint>

namespace kesh::utf8 {

namespace {

// Decodes the code point at text[i], advancing i; absent when the sequence is malformed.
std::optional<char32_t> next(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) {
        return static_cast<std::uint8_t>(text[k]);
    };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms;
    // leads from 0xF5 up would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of text is
    // never read past.
    if (text.size() - i < length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t continuation = byte(i + k);
        if ((continuation & 0xC0) != 0x80) {
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // minimum catches the overlong forms the lead byte alone cannot, such as E0 80 80, which
    // decodes to 0 and is below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return std::nullopt;
    }
    i += length;
    return codePoint;
}

} // namespace

std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& position) {
    const std::optional<char32_t> codePoint = next(text, position);
    // On failure next leaves the position where it was, so this single-byte step is what
    // guarantees progress.
    if (!codePoint) {
        ++position;
    }
    return codePoint;
}

void appendCodePoint(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isValid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!next(text, i)) {
            return false;
        }
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<std::uint8_t>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> toUtf16(std::string_view text) {
    std::u16string result;
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so this reserve is
    // enough.
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto codePoint = next(text, i);
        if (!codePoint) {
            return std::nullopt;
        }
        // Above U+FFFF a surrogate pair is written: U+1F600 gives offset 0xF600, high unit 0xD800
        // + 0x3D = 0xD83D and low unit 0xDC00 + 0x200 = 0xDE00.
        if (*codePoint >= 0x10000) {
            const char32_t offset = *codePoint - 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(*codePoint));
        }
    }
    return result;
}

} // namespace kesh::utf8

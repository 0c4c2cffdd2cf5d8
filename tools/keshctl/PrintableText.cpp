/*
 * Re-encodes text one code point at a time, replacing malformed sequences, C0 controls, DEL and C1
 * controls with U+FFFD.
 */
#include "PrintableText.h"

#include "platform/text/Utf8.h"

namespace kesh::keshctl {

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const char32_t codePoint = utf8::nextCodePoint(text, position).value_or(U'\uFFFD');
        // 0x7F through 0x9F covers DEL and the C1 controls, such as U+009B.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        utf8::appendCodePoint(out, control ? U'\uFFFD' : codePoint);
    }
    return out;
}

} // namespace kesh::keshctl

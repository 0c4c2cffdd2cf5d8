/*
 * Measures, cuts and sanitises text for terminal output. Text is decoded one code point at a time,
 * and input that does not decode counts as U+FFFD. Each code point's column width comes from
 * wcwidth under a fixed UTF-8 locale. truncateToColumns uses the same widths as displayWidth, so
 * the two agree on what fits.
 */
#include "TerminalText.h"

#include "PrintableText.h"
#include "platform/text/Utf8.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace kesh::keshctl {
namespace {

constexpr std::string_view kEllipsis = "…";

bool reordersOrBreaksLine(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029;
}

// The C library's character widths follow Unicode only under a UTF-8 locale; the user's may be
// "C", so the widths are always asked under C.UTF-8.
locale_t utf8Locale() {
    // Created once; if creation fails the result is the null locale, which codePointWidth checks
    // for.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

std::size_t codePointWidth(char32_t c) {
    if (c < 0x80) {
        // ASCII needs no library: printable characters take one column, control characters and DEL
        // none.
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    }
    const locale_t locale = utf8Locale();
    if (locale == locale_t{}) {
        return 1;
    }
    // uselocale changes only this thread's locale, and the previous one is put back right after,
    // so the process locale stays as it was.
    const locale_t previous = uselocale(locale);
    const int width = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    // Characters the library does not know yet are most likely printed in one column.
    return width < 0 ? 1 : static_cast<std::size_t>(width);
}

} // namespace

std::string terminalSafeText(std::string_view text) {
    const std::string printable = printableText(text);
    std::string out;
    out.reserve(printable.size());
    for (std::size_t position = 0; position < printable.size();) {
        const char32_t c = utf8::nextCodePoint(printable, position).value_or(U'\uFFFD');
        utf8::appendCodePoint(out, reordersOrBreaksLine(c) ? U'\uFFFD' : c);
    }
    return out;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t position = 0; position < text.size();) {
        width += codePointWidth(utf8::nextCodePoint(text, position).value_or(U'\uFFFD'));
    }
    return width;
}

std::string truncateToColumns(std::string_view text, std::size_t columns, bool ellipsis) {
    if (displayWidth(text) <= columns) {
        return std::string(text);
    }
    // One column is kept for the ellipsis: "abcdef" in 4 columns with ellipsis keeps "abc" and
    // gives "abc…".
    const std::size_t room = ellipsis && columns > 0 ? columns - 1 : columns;
    std::size_t width = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t next = position;
        const std::size_t w = codePointWidth(utf8::nextCodePoint(text, next).value_or(U'\uFFFD'));
        // Stops at the first code point that no longer fits; zero-width marks right after the last
        // fitting character still fit and stay with it.
        if (width + w > room) {
            break;
        }
        width += w;
        position = next;
    }
    std::string out(text.substr(0, position));
    if (ellipsis && columns > 0) {
        out += kEllipsis;
    }
    return out;
}

} // namespace kesh::keshctl

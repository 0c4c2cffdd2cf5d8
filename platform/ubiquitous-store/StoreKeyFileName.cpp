/*
 * Maps store keys to file names and back by percent-encoding the key's UTF-8 bytes with upper-case
 * hex digits. The reverse direction decodes, then re-encodes, and accepts a name only when it
 * comes back identical, which is what keeps the mapping one-to-one.
 */
#include "platform/ubiquitous-store/StoreKeyFileName.h"

namespace kesh {

namespace {

// The usual single-name limit in bytes; encoded names are pure ASCII, so characters and bytes
// agree.
constexpr qsizetype maxFileNameLength = 255;

bool isPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // lower case is not canonical
}

} // namespace

std::optional<QString> storeFileNameForKey(const QString& key) {
    if (key.isEmpty()) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray utf8 = key.toUtf8();
    QString name;
    name.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // Example: the key ".a/b" becomes "%2Ea%2Fb": the leading dot and the slash are escaped,
        // and the letters are kept.
        if (isPlain(c) && !(i == 0 && c == '.')) {
            name.append(QLatin1Char(c));
        } else {
            const auto byte = static_cast<unsigned char>(c);
            name.append(QLatin1Char('%'));
            name.append(QLatin1Char(digits[byte >> 4]));
            name.append(QLatin1Char(digits[byte & 0x0F]));
        }
    }
    // Checked after encoding, because one key byte can take three name characters.
    if (name.size() > maxFileNameLength) {
        return std::nullopt;
    }
    return name;
}

std::optional<QString> storeKeyForFileName(const QString& fileName) {
    if (fileName.isEmpty() || fileName.size() > maxFileNameLength) {
        return std::nullopt;
    }
    const QByteArray name = fileName.toLatin1();
    QByteArray utf8;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            utf8.append(name[i]);
            continue;
        }
        // An escape needs two more characters, so a trailing "%" or "%A" is rejected here.
        if (i + 2 >= name.size()) {
            return std::nullopt;
        }
        const int high = hexValue(name[i + 1]);
        const int low = hexValue(name[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        utf8.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Only the canonical spelling of valid UTF-8 names a key; anything else (hidden files,
    // needless escapes, broken UTF-8) is somebody else's file.
    const QString key = QString::fromUtf8(utf8);
    if (key.toUtf8() != utf8 || storeFileNameForKey(key) != fileName) {
        return std::nullopt;
    }
    return key;
}

} // namespace kesh

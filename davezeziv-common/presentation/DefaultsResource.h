#pragma once

#include <QString>
#include <QVariantMap>

namespace kesh {

// The display-preference defaults shipped as defaults.plist: an XML property list whose top
// dictionary maps preference keys to strings, Booleans or numbers.
class DefaultsResource {
public:
    // Next to the installed library first (<prefix>/share/kesh-davezeziv), then next to the
    // program, then in the source tree; empty when none exists.
    static QString locate();

    // The top dictionary's string, Boolean, integer and real entries; other entries are skipped.
    // Empty when the file is missing, too large or not such a property list.
    static QVariantMap read(const QString& path);
};

} // namespace kesh

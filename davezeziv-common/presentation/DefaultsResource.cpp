/*
 * Finds defaults.plist by trying candidate paths in order, and returns the first that is a file.
 * It then parses the file with a streaming XML reader. The reader accepts only a plist root
 * holding one dict of alternating key and value elements. Any structural or XML error gives an
 * empty map, never a partial one.
 */
#include "davezeziv-common/presentation/DefaultsResource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>
#include <dlfcn.h>

namespace kesh {

namespace {

// The resource holds three keys; anything near this size is not ours.
constexpr qint64 kMaxResourceBytes = 64 * 1024;

const QString kRelativeResource = QStringLiteral("share/kesh-davezeziv/defaults.plist");

// Any object of this library tells dladdr which file the library was loaded from.
const char kLibraryAnchor = 0;

QString libraryFolder() {
    Dl_info info{};
    // dladdr returns 0 when the address maps to no loaded object; then only the later candidates
    // are tried.
    if (::dladdr(&kLibraryAnchor, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QStringList candidates() {
    QStringList paths;
    const QString folder = libraryFolder();
    if (!folder.isEmpty()) {
        // <prefix>/lib and multiarch <prefix>/lib/<triplet>.
        paths << folder + QStringLiteral("/../") + kRelativeResource
              << folder + QStringLiteral("/../../") + kRelativeResource;
    }
    // applicationDirPath needs a QCoreApplication, so this candidate is skipped before one exists.
    if (QCoreApplication::instance() != nullptr) {
        paths << QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                     kRelativeResource;
    }
#ifdef KESH_DEFAULTS_PLIST_SOURCE
    paths << QStringLiteral(KESH_DEFAULTS_PLIST_SOURCE);
#endif
    return paths;
}

// Reads the value element the reader stands on; invalid for kinds the defaults never use.
QVariant readValue(QXmlStreamReader& xml) {
    const QString kind = xml.name().toString();
    if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
        xml.skipCurrentElement();
        // true and false are empty elements, and skipping moves the reader past their end tag.
        return kind == QLatin1String("true");
    }
    if (kind == QLatin1String("string")) {
        return xml.readElementText();
    }
    bool ok = false;
    if (kind == QLatin1String("integer")) {
        const qlonglong number = xml.readElementText().trimmed().toLongLong(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    if (kind == QLatin1String("real")) {
        const double number = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    // Arrays, dicts, data and dates are skipped whole, so reading resumes at the next key.
    xml.skipCurrentElement();
    return {};
}

} // namespace

QString DefaultsResource::locate() {
    for (const QString& path : candidates()) {
        if (QFileInfo(path).isFile()) {
            // cleanPath collapses the "/../" segments added by candidates().
            return QDir::cleanPath(path);
        }
    }
    return {};
}

QVariantMap DefaultsResource::read(const QString& path) {
    QFile file(path);
    // The size is checked before reading. The read is capped as well, so a file that grows after
    // open still yields at most 64 KiB.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxResourceBytes) {
        return {};
    }
    QXmlStreamReader xml(file.read(kMaxResourceBytes));
    // The first start element must be plist and the next one dict; anything else gives an empty
    // map.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") ||
        !xml.readNextStartElement() || xml.name() != QLatin1String("dict")) {
        return {};
    }
    QVariantMap defaults;
    // Returns false at the dict's end tag, which ends the loop.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) {
            return {};
        }
        const QString key = xml.readElementText();
        // Every key must be followed by a value element.
        if (xml.hasError() || !xml.readNextStartElement()) {
            return {};
        }
        const QVariant value = readValue(xml);
        if (xml.hasError()) {
            return {};
        }
        // An entry of an unused kind, or a number that does not parse, is dropped while reading
        // goes on.
        if (value.isValid()) {
            defaults.insert(key, value);
        }
    }
    // An error found after the loop, such as a truncated file, still discards everything read.
    return xml.hasError() ? QVariantMap() : defaults;
}

} // namespace kesh

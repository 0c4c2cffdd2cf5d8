/*
 * Chooses a profile folder from explicit, environment and home-folder sources, and creates a
 * folder path using mode 0700 for each folder it makes.
 */
#include "platform/profile/ProfileFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace kesh {

QString resolveProfileFolder(const QString& explicitFolder, const char* overrideVariable,
                             const char* xdgVariable, const char* homeFallback,
                             const QString& relativePath) {
    if (!explicitFolder.isEmpty()) {
        return explicitFolder;
    }
    // An unset variable and one set to an empty value both fall through to the next source.
    const QString overridden = QFile::decodeName(qgetenv(overrideVariable));
    if (!overridden.isEmpty()) {
        return overridden;
    }
    // XDG ignores relative values.
    QString base = QFile::decodeName(qgetenv(xdgVariable));
    if (!QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(homeFallback);
    }
    return base + QLatin1Char('/') + relativePath;
}

bool makePrivateFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty()) {
        return false;
    }
    // Example: "/a/b" starts the search at 1, so the parts tried are "/a" and then "/a/b"; a part
    // that already exists (EEXIST) is left with its own mode.
    qsizetype next = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), next);
        const QString part = slash < 0 ? clean : clean.left(slash);
        if (!part.isEmpty() && ::mkdir(QFile::encodeName(part).constData(), 0700) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (slash < 0) {
            break;
        }
        next = slash + 1;
    }
    // EEXIST also covers a plain file, so the final stat confirms that a directory is there.
    struct stat info {};
    return ::stat(QFile::encodeName(clean).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace kesh

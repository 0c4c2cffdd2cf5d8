/*
 * Keeps a named suite of settings in an INI file through QSettings, with the folder and file
 * limited to their owner. open checks the suite name, makes the folder and the file, and only then
 * builds the QSettings. Reads take a stored value first and fall back to the in-memory registered
 * defaults. makePrivateFile runs again before each synchronize and in the destructor, because
 * QSettings may write to a path that no longer exists, and a file it creates itself would get the
 * default mode.
 */
#include "platform/defaults/SharedDefaults.h"

#include "platform/profile/ProfileFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesh {

namespace {

// QSettings replaces the file on every write and gives the new one the default mode; creating
// it first lets QSettings keep our mode.
bool makePrivateFile(const QString& path) {
    // O_CREAT without O_TRUNC leaves an existing file's contents and mode as they are; 0600
    // applies only to a new file. O_NOFOLLOW makes a symbolic link at the path fail, and open then
    // returns null.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool isPlainSuiteName(const QString& name) {
    // The first character may not be a dot, and no slash is allowed, so names such as "..",
    // ".hidden" or "a/b" fail; "my.suite_1" passes. Length is 1 to 201 characters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,200}$"));
    return plain.match(name).hasMatch();
}

bool textIsTrue(QString text) {
    // Trimming and lowering make " YES " true. Other text counts only as a nonzero number: "2" and
    // "0.5" are true, "0.0" and "no" are false.
    text = text.trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes")) {
        return true;
    }
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0;
}

} // namespace

QString SharedDefaults::resolveFolder(const QString& explicitFolder) {
    return resolveProfileFolder(explicitFolder, "KESH_CONFIG_DIR", "XDG_CONFIG_HOME", ".config",
                                QStringLiteral("kesh-davezeziv"));
}

QString SharedDefaults::usersOwnFolder() {
    return resolveProfileFolder({}, "", "XDG_CONFIG_HOME", ".config",
                                QStringLiteral("kesh-davezeziv"));
}

std::unique_ptr<SharedDefaults> SharedDefaults::open(const QString& suiteName,
                                                     const QString& folder) {
    // The name is checked before anything is created on disk.
    if (!isPlainSuiteName(suiteName) || !makePrivateFolder(folder)) {
        return nullptr;
    }
    // cleanPath drops a trailing slash, so "dir/" and "dir" give the same file path.
    const QString path =
        QDir::cleanPath(folder) + QLatin1Char('/') + suiteName + QLatin1String(".ini");
    if (!makePrivateFile(path)) {
        return nullptr;
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // A file that QSettings cannot read or parse gives no suite rather than an empty one.
    if (settings->status() != QSettings::NoError) {
        return nullptr;
    }
    return std::unique_ptr<SharedDefaults>(new SharedDefaults(std::move(settings)));
}

SharedDefaults::SharedDefaults(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)) {}

SharedDefaults::~SharedDefaults() {
    // QSettings writes pending changes when it goes; the file must exist with our mode first.
    makePrivateFile(m_settings->fileName());
}

QString SharedDefaults::filePath() const {
    return m_settings->fileName();
}

QVariant SharedDefaults::objectForKey(const QString& key) const {
    const QVariant stored = m_settings->value(key);
    // A stored value always wins over a registered default for the same key.
    if (stored.isValid()) {
        return stored;
    }
    return m_registered.value(key);
}

bool SharedDefaults::boolForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    // Lists, maps and every other type read false.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString:
        return textIsTrue(value.toString());
    case QMetaType::QByteArray:
        return textIsTrue(QString::fromUtf8(value.toByteArray()));
    default:
        return false;
    }
}

void SharedDefaults::setObject(const QVariant& value, const QString& key) {
    // Removing the key, rather than storing an empty value, lets objectForKey fall back to a
    // registered default again.
    if (!value.isValid() || value.isNull()) {
        m_settings->remove(key);
        return;
    }
    m_settings->setValue(key, value);
}

void SharedDefaults::setBool(bool value, const QString& key) {
    m_settings->setValue(key, value);
}

void SharedDefaults::removeObject(const QString& key) {
    m_settings->remove(key);
}

void SharedDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // A later call replaces an earlier default for the same key and keeps the other keys.
        m_registered.insert(it.key(), it.value());
    }
}

bool SharedDefaults::synchronize() {
    // Someone may have deleted the file; QSettings would recreate it with the default mode.
    if (!makePrivateFile(m_settings->fileName())) {
        // When the file cannot be made, sync is not attempted, so neither this process's changes
        // nor other processes' changes are exchanged.
        return false;
    }
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace kesh

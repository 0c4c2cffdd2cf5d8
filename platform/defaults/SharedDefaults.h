#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class QSettings;

namespace kesh {

// A suite of user defaults shared by the programs that open it under one name, kept in
// <folder>/<suite>.ini. Values are strings, Booleans, numbers, byte strings and lists or maps
// of them. The INI file keeps no types for Booleans and numbers: once another process has
// written them they read back as their text, which boolForKey understands.
class SharedDefaults {
public:
    // The folder to use: explicitFolder when given (the command line), else KESH_CONFIG_DIR,
    // else kesh-davezeziv in the XDG config folder.
    static QString resolveFolder(const QString& explicitFolder = {});
    // kesh-davezeziv in the XDG config folder: the user's own profile, whatever KESH_CONFIG_DIR
    // says.
    static QString usersOwnFolder();

    // Opens the suite, creating the folder (0700) and the file (0600) as needed; none when the
    // suite name is no plain file name or the folder cannot be made.
    static std::unique_ptr<SharedDefaults> open(const QString& suiteName,
                                                const QString& folder = resolveFolder());

    ~SharedDefaults();
    SharedDefaults(const SharedDefaults&) = delete;
    SharedDefaults& operator=(const SharedDefaults&) = delete;

    QString filePath() const;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Like objectForKey, read as a Boolean; absent reads false.
    bool boolForKey(const QString& key) const;

    // An invalid or null value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void removeObject(const QString& key);

    // Values consulted when nothing is stored under a key; kept in memory only.
    void registerDefaults(const QVariantMap& defaults);

    // Writes this process's changes and takes in those of other processes. False when the
    // file could not be read or written.
    bool synchronize();

private:
    explicit SharedDefaults(std::unique_ptr<QSettings> settings);

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace kesh

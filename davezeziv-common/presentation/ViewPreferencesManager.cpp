/*
 * Keeps the display preferences in one store opened once per process and announces changes through
 * a cross-process notification centre. Every getter re-reads the store before it answers, so
 * values the other program wrote appear without a restart. Setters write, flush when asked, then
 * post; the animation flag is never announced. Without a store, getters give empty or false,
 * writes are dropped, and announcements still go out. formatCode inserts through QString, so its
 * positions count UTF-16 units, not UTF-8 bytes.
 */
#include "davezeziv-common/presentation/ViewPreferencesManager.h"

#include "davezeziv-common/presentation/DefaultsResource.h"
#include "platform/defaults/SharedDefaults.h"
#include "platform/notify/ZNVDarwinNotificationCenter.h"

#include <cstdio>
#include <utility>

namespace kesh {

namespace {

QString qString(std::string_view text) {
    // The length is passed because a string_view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ViewPreferencesManager& ViewPreferencesManager::sharedManager() {
    // This is a function-local static, so the store is opened and the defaults are registered
    // once, on the first call.
    static ViewPreferencesManager manager(
        openPreferenceStore(SharedDefaults::resolveFolder()),
        std::make_shared<ZNVNotificationCenterPrefixWrapper>(
            ZNVDarwinNotificationCenter::otpDarwinNotificationCenter()),
        DefaultsResource::locate());
    return manager;
}

std::unique_ptr<SharedDefaults> ViewPreferencesManager::openPreferenceStore(const QString& folder) {
    // The group suite, which is shared with the other program, is preferred; the standard suite
    // keeps values private to this process.
    if (auto shared = SharedDefaults::open(qString(sharedSuiteName), folder)) {
        return shared;
    }
    auto standard = SharedDefaults::open(qString(standardSuiteName), folder);
    if (!standard) {
        std::fprintf(stderr,
                     "kesh: display preferences cannot be stored in %s; using the built-in "
                     "values\n",
                     qUtf8Printable(folder));
    }
    // A null result leaves every getter on its fallback and every setter only announcing.
    return standard;
}

ViewPreferencesManager::ViewPreferencesManager(std::unique_ptr<SharedDefaults> store,
                                               std::shared_ptr<ZNVNotificationCenter> center,
                                               const QString& defaultsPath)
    : m_store(std::move(store))
    , m_center(std::move(center)) {
    if (m_store) {
        m_store->registerDefaults(DefaultsResource::read(defaultsPath));
    }
}

ViewPreferencesManager::~ViewPreferencesManager() = default;

// QSettings keeps what it read last; without taking in the file again the widget would format
// codes with the old separator after the application announced a new one.
void ViewPreferencesManager::synchronizeStore() const {
    if (m_store) {
        m_store->synchronize();
    }
}

std::string ViewPreferencesManager::getSeparatorString() const {
    if (!m_store) {
        return {};
    }
    synchronizeStore();
    return m_store->objectForKey(qString(separatorStringKey)).toString().toStdString();
}

bool ViewPreferencesManager::getChangeColorWhenCodeWillChange() const {
    if (!m_store) {
        return false;
    }
    synchronizeStore();
    return m_store->boolForKey(qString(changeColorWhenCodeWillChangeKey));
}

bool ViewPreferencesManager::getAnimateCodeChanges() const {
    if (!m_store) {
        return false;
    }
    synchronizeStore();
    return m_store->boolForKey(qString(animateCodeChangesKey));
}

void ViewPreferencesManager::setSeparatorString(const std::string& separator, bool synchronize) {
    if (m_store) {
        m_store->setObject(qString(separator), qString(separatorStringKey));
        if (synchronize) {
            m_store->synchronize();
        }
    }
    // This is posted even without a store, so listeners still re-read.
    m_center->postNotificationName(separatorStringDidChangeDarwinNotification);
}

void ViewPreferencesManager::setChangeColorWhenCodeWillChange(bool changeColor, bool synchronize) {
    if (m_store) {
        m_store->setBool(changeColor, qString(changeColorWhenCodeWillChangeKey));
        if (synchronize) {
            m_store->synchronize();
        }
    }
    m_center->postNotificationName(changeColorWhenCodeWillChangeDidChangeDarwinNotification);
}

void ViewPreferencesManager::setAnimateCodeChanges(bool animate, bool synchronize) {
    if (m_store) {
        m_store->setBool(animate, qString(animateCodeChangesKey));
        if (synchronize) {
            m_store->synchronize();
        }
    }
}

// Flushed before either announcement, as the setters do, so the other program never reads the
// values from before the reset.
void ViewPreferencesManager::resetToDefault() {
    if (m_store) {
        m_store->setBool(true, qString(animateCodeChangesKey));
        // An empty separator makes formatCode return codes unchanged.
        m_store->setObject(QString(QLatin1String("")), qString(separatorStringKey));
        m_store->setBool(false, qString(changeColorWhenCodeWillChangeKey));
        m_store->synchronize();
    }
    m_center->postNotificationName(separatorStringDidChangeDarwinNotification);
    m_center->postNotificationName(changeColorWhenCodeWillChangeDidChangeDarwinNotification);
}

std::string ViewPreferencesManager::formatCodeWithSeparator(std::string_view code) {
    return formatCode(code, sharedManager().getSeparatorString());
}

std::string ViewPreferencesManager::formatCode(std::string_view code, std::string_view separator) {
    // With no separator, the code comes back byte for byte, without a UTF-16 round trip.
    if (separator.empty()) {
        return std::string(code);
    }
    const QString given = qString(code);
    const QString inserted = qString(separator);
    QString formatted = given;
    if (given.size() > 3) {
        // Example with separator "-": "12345678" becomes "123-45678".
        formatted.insert(3, inserted);
    }
    if (given.size() > 7) {
        // This index is shifted by the first separator's length: 1 + 6 = 7 in "123-45678" gives
        // "123-456-78". Codes of six or seven units get only the first separator, so "123456"
        // becomes "123-456".
        formatted.insert(inserted.size() + 6, inserted);
    }
    return formatted.toStdString();
}

} // namespace kesh

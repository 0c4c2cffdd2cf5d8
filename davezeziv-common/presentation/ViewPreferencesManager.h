#pragma once

#include <QString>
#include <memory>
#include <string>
#include <string_view>

namespace kesh {

class SharedDefaults;
class ZNVNotificationCenter;

// Owns the three display preferences in this process. The application writes them, the widget
// reads them; both keep them in the application group's shared defaults and announce changes to
// each other through the cross-process centre. Nothing is cached: every getter reads the store,
// taking in what the other program wrote. Main thread.
class ViewPreferencesManager {
public:
    static constexpr std::string_view sharedSuiteName = "group.org.kesh.Davezeziv";
    // This process's own suite, for when the shared one cannot be opened.
    static constexpr std::string_view standardSuiteName = "org.kesh.Davezeziv";

    static constexpr std::string_view separatorStringKey = "separatorString";
    static constexpr std::string_view changeColorWhenCodeWillChangeKey =
        "changeColorWhenCodeWillChange";
    static constexpr std::string_view animateCodeChangesKey = "animateCodeChanges";

    static constexpr std::string_view separatorStringDidChangeDarwinNotification =
        "VPMSeparatorStringDidChangeDarwinNotification";
    static constexpr std::string_view changeColorWhenCodeWillChangeDidChangeDarwinNotification =
        "VPMChangeColorWhenCodeWillChangeDidChangeDarwinNotification";

    // Created on first use, from any thread; uses the real store, the prefixed cross-process
    // centre and the shipped defaults.
    static ViewPreferencesManager& sharedManager();

    // The shared suite in `folder`, else the standard suite there; null when neither opens.
    static std::unique_ptr<SharedDefaults> openPreferenceStore(const QString& folder);

    // Registers the property-list dictionary at `defaultsPath` with the store; a missing or
    // unreadable file registers nothing. A null store reads the built-in values and keeps
    // nothing, while the setters still announce.
    ViewPreferencesManager(std::unique_ptr<SharedDefaults> store,
                           std::shared_ptr<ZNVNotificationCenter> center,
                           const QString& defaultsPath);
    ~ViewPreferencesManager();
    ViewPreferencesManager(const ViewPreferencesManager&) = delete;
    ViewPreferencesManager& operator=(const ViewPreferencesManager&) = delete;

    // Empty when nothing is stored or registered.
    std::string getSeparatorString() const;
    bool getChangeColorWhenCodeWillChange() const;
    bool getAnimateCodeChanges() const;

    // Each writes, flushes when asked, and only then announces, so that the other program reads
    // the new value. Every call announces, also when the value did not change.
    void setSeparatorString(const std::string& separator, bool synchronize = true);
    void setChangeColorWhenCodeWillChange(bool changeColor, bool synchronize = true);
    // Read when needed; never announced.
    void setAnimateCodeChanges(bool animate, bool synchronize = true);

    // Empty separator, no colour change, animation on; announces the separator, then the colour.
    void resetToDefault();

    // `code` with the shared manager's separator after its third and sixth UTF-16 units.
    static std::string formatCodeWithSeparator(std::string_view code);
    // The same with a given separator; UTF-8 in and out.
    static std::string formatCode(std::string_view code, std::string_view separator);

    const SharedDefaults* store() const { return m_store.get(); }

private:
    void synchronizeStore() const;

    std::unique_ptr<SharedDefaults> m_store;
    std::shared_ptr<ZNVNotificationCenter> m_center;
};

} // namespace kesh

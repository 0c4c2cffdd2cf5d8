#include "common/Localization.h"

#include <memory>
#include <mutex>

namespace kesh {

namespace {

using Lookup = std::function<std::string(std::string_view)>;

std::mutex lookupMutex;
std::shared_ptr<const Lookup> currentLookup;

} // namespace

std::string localizedString(std::string_view key) {
    std::shared_ptr<const Lookup> lookup;
    {
        // Only the pointer is read under the lock, so a lookup may itself look up texts or be
        // replaced while it runs.
        std::lock_guard lock(lookupMutex);
        lookup = currentLookup;
    }
    if (lookup) {
        std::string text = (*lookup)(key);
        if (!text.empty()) {
            return text;
        }
    }
    return std::string(key);
}

void setLocalizedStringLookup(std::function<std::string(std::string_view key)> lookup) {
    std::shared_ptr<const Lookup> replacement;
    if (lookup) {
        replacement = std::make_shared<const Lookup>(std::move(lookup));
    }
    {
        std::lock_guard lock(lookupMutex);
        currentLookup.swap(replacement);
    }
    // The previous lookup is released here, outside the lock.
}

} // namespace kesh

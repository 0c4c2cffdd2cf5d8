#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kesh {

// Localized text for a key; without a lookup (or a translation) the key itself.
std::string localizedString(std::string_view key);

// Installs the lookup of the program's catalogue; an empty function restores the identity.
void setLocalizedStringLookup(std::function<std::string(std::string_view key)> lookup);

} // namespace kesh

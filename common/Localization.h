#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kesh {

// Localized text for a key; without a lookup, or when it answers an empty text, the key itself.
// Safe to call from any thread.
std::string localizedString(std::string_view key);

// Installs the lookup of the program's catalogue for the whole process; an empty function
// restores the identity.
void setLocalizedStringLookup(std::function<std::string(std::string_view key)> lookup);

} // namespace kesh

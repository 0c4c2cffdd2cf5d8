#pragma once

#include <optional>
#include <string.h>
#include <string>

namespace kesh {

// Zeroes the whole buffer of a string that held a secret and empties it.
inline void wipeString(std::string& text) {
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

inline void wipeString(std::optional<std::string>& text) {
    if (text) {
        wipeString(*text);
        text.reset();
    }
}

} // namespace kesh

#pragma once

#include <string>

namespace kesh {

// A random (version 4) UUID in canonical 36-character upper-case form.
std::string randomUUIDString();

} // namespace kesh

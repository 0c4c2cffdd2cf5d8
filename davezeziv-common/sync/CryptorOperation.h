#pragma once

namespace kesh {

// The direction of one cipher pass; the raw values are the platform's operation codes.
enum class CryptorOperation : int {
    encrypt = 0,
    decrypt = 1,
};

} // namespace kesh

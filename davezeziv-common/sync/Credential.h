#pragma once

#include "platform/memory/Bytes.h"

#include <variant>

namespace kesh {

// What a decryptor derives its keys from; both forms live in wiping storage.
struct PasswordCredential {
    Bytes password;
};

struct KeysCredential {
    Bytes encryptionKey;
    Bytes hmacKey;
};

using Credential = std::variant<PasswordCredential, KeysCredential>;

} // namespace kesh

#pragma once

#include "platform/memory/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace kesh {

// RFC 4648 Base32. The encoder pads with "="; the decoder is lenient: either case, "=" ignored
// wherever it stands, characters outside the alphabet skipped.
class Base32Codec {
public:
    Base32Codec() = delete;

    static std::optional<Bytes> dataFromBase32String(std::string_view text);
    static std::optional<std::string> base32StringFromData(const Bytes& data);
};

} // namespace kesh

/*
 * Checks whether bytes could be a version-3 passcode container without decrypting them, from the
 * first two bytes and from whether the length fits the header, whole cipher blocks and the HMAC.
 */
#include "ContainerShape.h"

#include <cstddef>

namespace kesh::keshctl {
namespace {

// The layout of FormatV3's passcode form.
constexpr std::size_t kHeaderSize = 2 + 8 + 8 + 16;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kHmacSize = 32;
constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kPasscodeOptions = 1;

std::string hexByte(std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    return {kHex[byte >> 4], kHex[byte & 0xF]};
}

} // namespace

std::optional<std::string> whyNotPasscodeContainer(std::span<const std::uint8_t> bytes) {
    // Input of fewer than two bytes skips this test and fails the length test below instead.
    if (bytes.size() >= 2 && (bytes[0] != kVersion || bytes[1] != kPasscodeOptions)) {
        return "it starts with " + hexByte(bytes[0]) + " " + hexByte(bytes[1]) +
               ", not 03 01 (a version-3 container made with a passcode)";
    }
    // Padding always adds a block, so even an empty plaintext has one.
    const std::size_t minimum = kHeaderSize + kBlockSize + kHmacSize;
    // minimum is 34 + 16 + 32 = 82 bytes, so an 81-byte input fails here.
    if (bytes.size() < minimum) {
        return "it is " + std::to_string(bytes.size()) + " bytes long, shorter than the " +
               std::to_string(minimum) + " of the smallest container";
    }
    // Example: 98 bytes leave 98 - 34 - 32 = 32, two whole blocks, and pass; 90 bytes leave 24 and
    // fail. The length is at least 82 here, so the subtraction cannot underflow.
    if ((bytes.size() - kHeaderSize - kHmacSize) % kBlockSize != 0) {
        return "its length does not leave whole cipher blocks between header and HMAC";
    }
    return std::nullopt;
}

} // namespace kesh::keshctl

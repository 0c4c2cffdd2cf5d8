/*
 * Encodes and decodes Base32 with the standard 32-character alphabet. decode gathers 5-bit values
 * into a 40-bit group and emits five bytes for each eight values, with tailLength giving the bytes
 * for a partial last group. encode reads five bytes at a time and writes eight characters, leaving
 * the "=" prefill where the input runs out. The public functions wrap both, turning allocation and
 * length errors into a message on stderr and nullopt.
 */
#include "common/Base32Codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string.h>

namespace kesh {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Marks bytes that are not Base32 characters, which decode drops.
constexpr std::uint8_t skipped = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodingTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(skipped);
    // Upper and lower case letters map to the same values 0 to 25, and '2' to '7' map to 26 to 31.
    for (std::uint8_t i = 0; i < 26; ++i) {
        table['A' + i] = i;
        table['a' + i] = i;
    }
    for (std::uint8_t i = 0; i < 6; ++i) {
        table['2' + i] = static_cast<std::uint8_t>(26 + i);
    }
    // "=" never reaches the table (it is dropped first); it stays mapped for completeness.
    table['='] = 0;
    return table;
}

constexpr std::array<std::uint8_t, 256> decodingTable = makeDecodingTable();

// Bytes completed by k leftover 5-bit values, and "=" characters ending r leftover bytes.
constexpr std::array<std::size_t, 8> tailLength = {0, 1, 1, 1, 2, 3, 3, 4};
constexpr std::array<std::size_t, 5> paddingLength = {0, 6, 4, 3, 1};

void warn(const char* message, const std::exception& error) {
    // No allocation here: the error may be an allocation failure.
    std::fprintf(stderr, "%s%s\n", message, error.what());
}

void appendGroup(Bytes& out, std::uint64_t group, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The group holds 40 bits; shifting by 32, 24, 16, 8 and 0 takes its bytes from the
        // highest down.
        out.push_back(static_cast<std::uint8_t>(group >> (32 - 8 * i)));
    }
}

Bytes decode(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        // Any byte at or above 0x80 gives empty bytes, not nullopt.
        return {};
    }
    const std::size_t n =
        text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));

    Bytes out;
    // Capacity is the non-"=" count rounded up to groups of 8, times 5; skipped characters can
    // make it more than needed.
    out.reserve((n / 8 + (n % 8 != 0 ? 1 : 0)) * 5);
    std::uint64_t group = 0;
    std::size_t count = 0;
    for (const char c : text) {
        if (c == '=') {
            continue;
        }
        const std::uint8_t value = decodingTable[static_cast<unsigned char>(c)];
        if (value == skipped) {
            continue;
        }
        group = (group << 5) | value;
        if (++count == 8) {
            appendGroup(out, group, 5);
            group = 0;
            count = 0;
        }
    }
    if (count > 0) {
        // Leftover values are shifted up to fill the 40 bits; e.g. 2 leftover values are 10 bits,
        // giving tailLength[2] = 1 byte, and the 2 extra bits are dropped.
        appendGroup(out, group << (5 * (8 - count)), tailLength[count]);
    }
    // Clears the last group, which may still hold decoded bits.
    explicit_bzero(&group, sizeof group);
    return out;
}

std::string encode(const Bytes& data) {
    const std::size_t n = data.size();
    const std::size_t remainder = n % 5;
    // Sized to whole 8-character blocks and prefilled with "=", so padding needs no extra step;
    // empty input gives an empty string.
    std::string out((n / 5 + (remainder != 0 ? 1 : 0)) * 8, '=');

    std::size_t o = 0;
    std::uint64_t group = 0;
    for (std::size_t i = 0; i < n; i += 5) {
        group = 0;
        const std::size_t available = std::min<std::size_t>(5, n - i);
        for (std::size_t j = 0; j < 5; ++j) {
            group = (group << 8) | (j < available ? data[i + j] : 0);
        }
        // A final block of 1 byte writes 8 - 6 = 2 characters and leaves 6 "="; one of 3 bytes
        // writes 5 and leaves 3.
        const std::size_t characters = available == 5 ? 8 : 8 - paddingLength[available];
        for (std::size_t j = 0; j < characters; ++j) {
            out[o + j] = alphabet[(group >> (35 - 5 * j)) & 0x1F];
        }
        o += 8;
    }
    explicit_bzero(&group, sizeof group);
    return out;
}

} // namespace

std::optional<Bytes> Base32Codec::dataFromBase32String(std::string_view text) {
    try {
        // Only std::bad_alloc and std::length_error are caught; each is reported and becomes
        // nullopt.
        return decode(text);
    } catch (const std::bad_alloc& error) {
        warn("WARNING: error occured while decoding base 32 string: ", error);
    } catch (const std::length_error& error) {
        warn("WARNING: error occured while decoding base 32 string: ", error);
    }
    return std::nullopt;
}

std::optional<std::string> Base32Codec::base32StringFromData(const Bytes& data) {
    try {
        return encode(data);
    } catch (const std::bad_alloc& error) {
        warn("WARNING: error occured while tring to encode base 32 data: ", error);
    } catch (const std::length_error& error) {
        warn("WARNING: error occured while tring to encode base 32 data: ", error);
    }
    return std::nullopt;
}

} // namespace kesh

// Writes keyed archives for an independent reader to check, and dumps archives that an
// independent writer made, as JSON. Driven by check_interop.py.
//   archive_interop_tool write DIR   writes DIR/tokens.archive and DIR/values.archive
//   archive_interop_tool dump FILE   prints the decoded root of a token-list archive
#include "ArchiveTestSupport.h"
#include "platform/archive/ArchiveError.h"
#include "platform/archive/KeyedArchive.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace kesh::test {
namespace {

// The file is opened in binary mode and the stream state is checked after writing. A failure
// throws runtime_error, which main reports with exit code 1.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Custom objects of the values archive: inline integers, Boolean and real next to an object.
class Inline : public ArchivableObject {
public:
    std::string archiveClassName() const override { return "Kesh.Inline"; }
    std::vector<std::string> archiveClassHierarchy() const override {
        return {"Kesh.Inline", "Kesh.Base", "NSObject"};
    }
    // The values cover the edge cases: a negative, the int64 minimum, a small positive, a Boolean,
    // a real, a null object, and the uint64 maximum, which must go in as an unsigned object
    // because it does not fit an int64.
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeInteger(-42, "negative");
        coder.encodeInteger(std::numeric_limits<std::int64_t>::min(), "minimum");
        coder.encodeInteger(300, "small");
        coder.encodeBool(true, "flag");
        coder.encodeDouble(0.5, "half");
        coder.encodeObject(ArchiveValue(), "nothing");
        coder.encodeObject(ArchiveValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
                           "counter");
    }
};

void write(const std::string& dir) {
    auto hotp = std::make_shared<TestToken>();
    hotp->secret = bytesFromString("12345678901234567890");
    // The issuer is written as escaped UTF-8 bytes, multi-byte sequences included, so the reader
    // must decode non-ASCII text.
    hotp->issuer = "Gr\xC3\xBC\xC3\x9F"
                   "e \xF0\x9F\x94\x91";
    hotp->accountName = "alice@example.org";
    hotp->numDigits = 8;
    hotp->algorithm = "SHA512";
    hotp->uniqueID = "2F0F3B5C-6B64-4A7B-9C53-0A1D5E8F7A11";
    hotp->type = "hotp";
    // A counter at the uint64 maximum only survives because TestToken encodes it with
    // ArchiveValue::unsignedInteger.
    hotp->counter = std::numeric_limits<std::uint64_t>::max();
    hotp->accentColor = "FF0000FF";
    auto totp = std::make_shared<TestToken>();
    // The second token sets no issuer, account, counter or colour, so those keys are left out. Its
    // negative period goes through encodeInteger.
    totp->secret = Bytes{0x00, 0xFF, 0x10};
    totp->uniqueID = "8D1C5E2A-0000-4000-8000-000000000001";
    totp->period = -30;
    writeFile(dir + "/tokens.archive", archivedDataWithRootObject(ArchiveValue::Array{hotp, totp}));

    writeFile(
        dir + "/values.archive",
        archivedDataWithRootObject(ArchiveValue::Dictionary{
            {"text", ArchiveValue("plain")},
            {"unicode", ArchiveValue("\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91")},
            {"data", ArchiveValue(Bytes{1, 2, 3})},
            {"minusOne", ArchiveValue::integer(-1)},
            {"uint64Max", ArchiveValue::unsignedInteger(std::numeric_limits<std::uint64_t>::max())},
            {"twoTo63", ArchiveValue::unsignedInteger(std::uint64_t{1} << 63)},
            {"int64Max", ArchiveValue::integer(std::numeric_limits<std::int64_t>::max())},
            {"real", ArchiveValue::real(-2.75)},
            {"yes", ArchiveValue::boolean(true)},
            {"list", ArchiveValue::Array{ArchiveValue("a"), ArchiveValue::integer(2)}},
            {"set", ArchiveValue::set({ArchiveValue("only")})},
            {"nested", ArchiveValue::Dictionary{{"inner", ArchiveValue::Array{}}}},
            {"uuid", ArchiveUUID{{0xA8, 0xF5, 0xC7, 0x18, 0xD2, 0x34, 0x49, 0xB0, 0xA8, 0x91, 0x13,
                                  0x6F, 0x94, 0xC4, 0x12, 0x13}}},
            {"date", ArchiveDate{625945468.5}},
            {"inline", std::make_shared<Inline>()},
        }));
}

std::string json(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out << buffer;
        } else {
            out << c;
        }
    }
    out << '"';
    return out.str();
}

// Each byte becomes two lowercase hex digits, and the result is quoted; for example, {0x00, 0xFF,
// 0x10} gives "00ff10". The buffer holds two digits plus NUL.
std::string hex(const Bytes& bytes) {
    std::string out;
    for (const auto b : bytes) {
        char buffer[3];
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return json(out);
}

template <typename T>
std::string optionalJson(const std::optional<T>& value) {
    if (!value) {
        return "null";
    }
    // Strings are quoted, numbers go through std::to_string, and an absent value becomes the JSON
    // literal null.
    if constexpr (std::is_same_v<T, std::string>) {
        return json(*value);
    } else {
        return std::to_string(*value);
    }
}

std::string dump(const ArchiveValue& value) {
    // Tokens are tried first, then arrays, recursively. Any other kind throws, so the root must be
    // a token or an array of tokens.
    if (const auto token = value.objectAs<TestToken>()) {
        return "{\"token\":{\"secret\":" + hex(token->secret) +
               ",\"issuer\":" + optionalJson(token->issuer) +
               ",\"accountName\":" + optionalJson(token->accountName) +
               ",\"numDigits\":" + std::to_string(token->numDigits) +
               ",\"algorithm\":" + json(token->algorithm) +
               ",\"uniqueID\":" + json(token->uniqueID) + ",\"type\":" + json(token->type) +
               ",\"period\":" + optionalJson(token->period) +
               ",\"counter\":" + optionalJson(token->counter) +
               ",\"accentColor\":" + optionalJson(token->accentColor) + "}}";
    }
    if (const auto* elements = value.asArray()) {
        std::string out = "[";
        for (const auto& element : *elements) {
            // A comma goes before every element but the first, because out holds only "[" until
            // the first element is appended.
            out += (out.size() > 1 ? "," : "") + dump(element);
        }
        return out + "]";
    }
    throw std::runtime_error("unexpected value kind in a token list");
}

} // namespace
} // namespace kesh::test

int main(int argc, char** argv) {
    using namespace kesh;
    using namespace kesh::test;
    // Exit codes: 2 for wrong usage or an unknown command, 1 for a failed write or decode, and 0
    // for success.
    if (argc != 3) {
        std::cerr << "usage: archive_interop_tool write DIR | dump FILE\n";
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "write") {
            write(argv[2]);
            return 0;
        }
        if (command == "dump") {
            std::ifstream in(argv[2], std::ios::binary);
            // The whole file is read into bytes. It is then unarchived with only payloadClasses
            // allowed, and tokens are built through tokenRegistry.
            const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::cout << dump(unarchive(bytes, payloadClasses(), tokenRegistry())) << "\n";
            return 0;
        }
    } catch (const ArchiveError& error) {
        std::cerr << error.name() << ": " << error.reason() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "unknown command " << command << "\n";
    return 2;
}

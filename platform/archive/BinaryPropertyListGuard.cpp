/*
 * Validates binary property-list bytes by walking the object graph from the top object before they
 * are parsed, throwing an unarchiving ArchiveError at the first failed check. check bounds the
 * input size, then Inspector reads the 32-byte trailer, checks the offset table and walks every
 * reachable object with an explicit stack instead of recursion. Each object is inspected once for
 * its marker, byte extent and references; the walk marks objects in progress to catch cycles and
 * keeps, per object, the node count and payload its fully expanded subtree would have, so shared
 * references are charged once per reference without being walked again.
 */
#include "platform/archive/BinaryPropertyListGuard.h"

#include "platform/archive/ArchiveError.h"

#include <cstring>
#include <string>
#include <vector>

namespace kesh {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;

[[noreturn]] void fail(const std::string& reason) {
    throw ArchiveError::unarchiving("invalid binary property list: " + reason);
}

// Clamps at UINT64_MAX instead of wrapping, so totals from heavily shared references cannot
// overflow back under a limit; saturatingAdd(UINT64_MAX - 1, 5) gives UINT64_MAX.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

class Inspector {
public:
    Inspector(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits)
        : m_bytes(bytes)
        , m_limits(limits) {}

    // readTrailer must run first: it sets the sizes, object count and offset-table position that
    // every read in walk depends on.
    void run() {
        readTrailer();
        walk();
    }

private:
    // What the walk needs of one object.
    struct Object {
        std::uint64_t refsAt = 0;   // position of the first reference
        std::uint64_t refCount = 0; // array elements, or dictionary keys plus values
        std::uint64_t keyCount = 0; // dictionaries: the first keyCount references are keys
        std::uint64_t payload = 0;  // bytes libplist copies for this object alone
    };
    // One object being walked; next counts the references already followed, out of refCount.
    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;
    };
    // InProgress marks objects on the current path, so meeting one again means a cycle; Done
    // objects already hold their final expanded totals.
    enum class State : std::uint8_t { Unvisited, InProgress, Done };

    // Callers must ensure the width bytes from at lie within the input. Example: bytes 01 02 at
    // width 2 give 0x0102, 258.
    std::uint64_t readBigEndian(std::uint64_t at, unsigned width) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value = (value << 8) | m_bytes[at + i];
        }
        return value;
    }

    void readTrailer() {
        // The minimum is the 8-byte header, the 32-byte trailer and at least one byte of object
        // data.
        if (m_bytes.size() < headerSize + trailerSize + 1) {
            fail("too short");
        }
        if (std::memcmp(m_bytes.data(), "bplist00", headerSize) != 0) {
            fail("no \"bplist00\" header");
        }
        // Trailer fields sit at fixed positions: byte 6 the offset size, byte 7 the reference
        // size, then 8-byte big-endian object count, top object and offset-table position.
        const std::uint64_t trailer = m_bytes.size() - trailerSize;
        m_offsetSize = m_bytes[trailer + 6];
        m_refSize = m_bytes[trailer + 7];
        m_objectCount = readBigEndian(trailer + 8, 8);
        m_topObject = readBigEndian(trailer + 16, 8);
        m_offsetTable = readBigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) {
            fail("bad offset or reference size in the trailer");
        }
        if (m_objectCount == 0) {
            fail("no objects");
        }
        if (m_objectCount > m_limits.maxPlistObjects) {
            fail(std::to_string(m_objectCount) + " objects, more than the limit of " +
                 std::to_string(m_limits.maxPlistObjects));
        }
        if (m_topObject >= m_objectCount) {
            fail("the top object is not in the object table");
        }
        // The table must start after the header and end before the trailer with room for
        // objectCount entries; dividing rather than multiplying avoids overflow with a huge count.
        // Example: 40 bytes at offset size 2 hold 20 entries.
        if (m_offsetTable < headerSize || m_offsetTable > trailer ||
            (trailer - m_offsetTable) / m_offsetSize < m_objectCount) {
            fail("the offset table does not fit the file");
        }
    }

    // Throws unless count bytes are available at position at, within the object area.
    void need(std::uint64_t at, std::uint64_t count, std::uint64_t index) const {
        // Two comparisons rather than at + count, so the sum cannot overflow; the object area ends
        // where the offset table starts.
        if (at > m_offsetTable || count > m_offsetTable - at) {
            fail("object " + std::to_string(index) + " runs past the object area");
        }
    }

    // index is below the object count, so readTrailer already placed this table entry inside the
    // file; the offset read from it must point into the object area.
    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t offset =
            readBigEndian(m_offsetTable + index * m_offsetSize, m_offsetSize);
        if (offset < headerSize || offset >= m_offsetTable) {
            fail("object " + std::to_string(index) + " lies outside the object area");
        }
        return offset;
    }

    std::uint8_t markerOf(std::uint64_t index) const { return m_bytes[offsetOf(index)]; }

    // The count in a marker's low nibble, or the integer object after it when the nibble is 0xF.
    // Sets *headerLength to the bytes before the payload.
    std::uint64_t readCount(std::uint64_t at, std::uint64_t index,
                            std::uint64_t* headerLength) const {
        // Example: marker 0x5F followed by 0x10 0x14 is a count of 20 with a 3-byte header; marker
        // 0x53 is a count of 3 with a 1-byte header.
        const unsigned nibble = m_bytes[at] & 0x0F;
        if (nibble != 0x0F) {
            *headerLength = 1;
            return nibble;
        }
        need(at, 2, index);
        const std::uint8_t intMarker = m_bytes[at + 1];
        // Only integer markers of 1, 2, 4 or 8 bytes are accepted as counts.
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) {
            fail("object " + std::to_string(index) + " has a malformed length");
        }
        const unsigned width = 1u << (intMarker & 0x0F);
        need(at + 2, width, index);
        *headerLength = 2 + width;
        return readBigEndian(at + 2, width);
    }

    // Checks that the object's bytes fit the object area and returns what walk needs: reference
    // position and counts for arrays and dictionaries, and a payload charge for strings; every
    // other object returns no references and no payload.
    Object inspect(std::uint64_t index) const {
        const std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = m_bytes[at];
        const unsigned type = marker >> 4;
        const unsigned nibble = marker & 0x0F;
        Object object;
        const auto remaining = [&](std::uint64_t from) {
            return m_offsetTable - from;
        };
        std::uint64_t header = 1;
        switch (type) {
        case 0x0:
            // Among type-0 markers only the two Boolean markers are accepted.
            if (marker != 0x08 && marker != 0x09) {
                fail("object " + std::to_string(index) + " has an unsupported marker");
            }
            need(at, 1, index);
            break;
        case 0x1: {
            if (nibble > 4) {
                fail("integer object " + std::to_string(index) + " has a bad size");
            }
            const unsigned width = 1u << nibble;
            need(at + 1, width, index);
            // A 16-byte integer passes only when its high 8 bytes are zero.
            if (width == 16 && readBigEndian(at + 1, 8) != 0) {
                fail("integer object " + std::to_string(index) + " does not fit in 64 bits");
            }
            break;
        }
        case 0x2:
            if (nibble != 2 && nibble != 3) {
                fail("real object " + std::to_string(index) + " has a bad size");
            }
            need(at + 1, 1u << nibble, index);
            break;
        case 0x3:
            if (marker != 0x33) {
                fail("date object " + std::to_string(index) + " has a bad size");
            }
            need(at + 1, 8, index);
            break;
        case 0x4:
        case 0x5:
        case 0x6: {
            const std::uint64_t count = readCount(at, index, &header);
            const std::uint64_t unit = type == 0x6 ? 2 : 1;
            // UTF-16 counts two-byte units, so the count is compared against the remaining bytes
            // halved.
            if (count > remaining(at + header) / unit) {
                fail("object " + std::to_string(index) + " runs past the object area");
            }
            // libplist 2.2 cuts an ASCII string at its first NUL; refuse rather than alter it.
            if (type == 0x5 &&
                std::memchr(m_bytes.data() + at + header, 0, static_cast<std::size_t>(count))) {
                fail("string object " + std::to_string(index) + " holds a NUL");
            }
            // UTF-16 becomes at most 3 bytes of UTF-8 per unit.
            object.payload = type == 0x6 ? count * 3 : count;
            break;
        }
        case 0x8:
            // UID widths of 1, 2, 4 or 8 bytes are stored as the width minus one.
            if (nibble != 0 && nibble != 1 && nibble != 3 && nibble != 7) {
                fail("UID object " + std::to_string(index) + " has a bad size");
            }
            need(at + 1, nibble + 1, index);
            break;
        case 0xA:
        case 0xD: {
            const std::uint64_t count = readCount(at, index, &header);
            // Each dictionary entry has a key and a value reference. Example: 3 entries with
            // 2-byte references need 12 bytes after the header and give refCount 6 and keyCount 3.
            const std::uint64_t perEntry = type == 0xD ? 2 * m_refSize : m_refSize;
            if (count > remaining(at + header) / perEntry) {
                fail("object " + std::to_string(index) + " runs past the object area");
            }
            object.refsAt = at + header;
            object.refCount = type == 0xD ? 2 * count : count;
            object.keyCount = type == 0xD ? count : 0;
            break;
        }
        default:
            fail("object " + std::to_string(index) + " has an unsupported marker");
        }
        return object;
    }

    // libplist 2.2 asserts (aborting the process) when it reads a dictionary key holding a NUL.
    void checkKey(std::uint64_t dictionary, std::uint64_t key) const {
        // Only the key's marker and text are examined here; the key object is still entered and
        // inspected by the walk like any other child.
        const std::uint64_t at = offsetOf(key);
        const unsigned type = m_bytes[at] >> 4;
        if (type != 0x5 && type != 0x6) {
            fail("dictionary " + std::to_string(dictionary) + " has a key that is not a string");
        }
        std::uint64_t header = 0;
        const std::uint64_t count = readCount(at, key, &header);
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (m_offsetTable - at - header) / unit) {
            fail("object " + std::to_string(key) + " runs past the object area");
        }
        const auto text = m_bytes.subspan(at + header, count * unit);
        // For UTF-16 a unit is tested as a byte pair, so only a 0x0000 unit counts as a NUL.
        for (std::size_t i = 0; i < text.size(); i += unit) {
            if (text[i] == 0 && (unit == 1 || text[i + 1] == 0)) {
                fail("dictionary " + std::to_string(dictionary) + " has a key holding a NUL");
            }
        }
    }

    // Depth-first walk over an explicit stack, so deep nesting cannot exhaust this process's call
    // stack. nodes and payload hold each finished object's subtree size with every reference
    // expanded; a reference to a Done object adds these stored totals instead of walking it again,
    // so the work grows with the file while the exponential expansion is still bounded.
    void walk() {
        std::vector<State> state(m_objectCount, State::Unvisited);
        std::vector<std::uint64_t> nodes(m_objectCount, 0);
        std::vector<std::uint64_t> payload(m_objectCount, 0);
        std::vector<Frame> stack;

        const auto enter = [&](std::uint64_t index) {
            // Depth is the stack size before the push, so the top object is at depth 0.
            if (stack.size() >= m_limits.maxDepth) {
                fail("nested deeper than " + std::to_string(m_limits.maxDepth) + " levels");
            }
            state[index] = State::InProgress;
            // Objects are entered only while Unvisited, so inspect validates each reachable object
            // exactly once.
            Frame frame{index, inspect(index)};
            nodes[index] = 1;
            payload[index] = frame.object.payload;
            stack.push_back(frame);
        };
        // Adds a finished child's expanded size to its parent; every total passes through here
        // on its way to the top object, so checking here bounds the whole tree.
        const auto accumulate = [&](std::uint64_t parent, std::uint64_t child) {
            nodes[parent] = saturatingAdd(nodes[parent], nodes[child]);
            payload[parent] = saturatingAdd(payload[parent], payload[child]);
            if (nodes[parent] > m_limits.maxPlistNodes) {
                fail("expands to more than " + std::to_string(m_limits.maxPlistNodes) + " nodes");
            }
            if (payload[parent] > m_limits.maxPlistPayloadBytes) {
                fail("expands to more than " + std::to_string(m_limits.maxPlistPayloadBytes) +
                     " bytes of strings and data");
            }
        };

        enter(m_topObject);
        // accumulate checks only parents, so a top object with no references, such as a lone
        // string, is checked here.
        if (payload[m_topObject] > m_limits.maxPlistPayloadBytes) {
            fail("expands to more than " + std::to_string(m_limits.maxPlistPayloadBytes) +
                 " bytes of strings and data");
        }
        while (!stack.empty()) {
            // frame refers into stack and is not used after enter pushes, since a push can
            // reallocate the vector.
            Frame& frame = stack.back();
            // All references followed: the totals are final, so the object is marked Done and
            // added to its parent.
            if (frame.next == frame.object.refCount) {
                const std::uint64_t done = frame.index;
                state[done] = State::Done;
                stack.pop_back();
                if (!stack.empty()) {
                    accumulate(stack.back().index, done);
                }
                continue;
            }
            // Dictionaries list their keys first, so the first keyCount references are keys.
            const bool isKey = frame.next < frame.object.keyCount;
            const std::uint64_t parent = frame.index;
            const std::uint64_t child =
                readBigEndian(frame.object.refsAt + frame.next * m_refSize, m_refSize);
            ++frame.next;
            if (child >= m_objectCount) {
                fail("object " + std::to_string(parent) + " refers to a missing object");
            }
            if (isKey) {
                checkKey(parent, child);
            }
            // Example: if array 0 refers to string 1 twice, the first reference enters 1 and the
            // second finds it Done, so 0 ends with 3 nodes and twice the string's payload.
            switch (state[child]) {
            case State::InProgress:
                fail("reference cycle through object " + std::to_string(child));
            case State::Done:
                accumulate(parent, child);
                break;
            case State::Unvisited:
                enter(child);
                break;
            }
        }
    }

    std::span<const std::uint8_t> m_bytes;
    const ArchiveLimits& m_limits;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_topObject = 0;
    std::uint64_t m_offsetTable = 0;
};

} // namespace

void BinaryPropertyListGuard::check(std::span<const std::uint8_t> bytes,
                                    const ArchiveLimits& limits) {
    // The size limit is checked before any byte is read.
    if (bytes.size() > limits.maxInputBytes) {
        fail(std::to_string(bytes.size()) + " bytes, more than the limit of " +
             std::to_string(limits.maxInputBytes));
    }
    Inspector(bytes, limits).run();
}

} // namespace kesh

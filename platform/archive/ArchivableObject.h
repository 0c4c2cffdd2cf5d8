#pragma once

#include <string>
#include <vector>

namespace kesh {

class KeyedArchiver;

// A custom class that the keyed archiver can write (NSCoding). Decoding goes the other way through
// a factory registered in a DecoderRegistry under the class name.
class ArchivableObject {
public:
    virtual ~ArchivableObject() = default;

    // The archive's $classname, e.g. "varnokCommon.OTPToken".
    virtual std::string archiveClassName() const = 0;
    // The archive's $classes: the class, then its superclasses, ending with the root class.
    virtual std::vector<std::string> archiveClassHierarchy() const {
        return {archiveClassName(), "NSObject"};
    }
    // Writes the object's fields with the coder's encode functions.
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;

protected:
    ArchivableObject() = default;
    ArchivableObject(const ArchivableObject&) = default;
    ArchivableObject& operator=(const ArchivableObject&) = default;
};

} // namespace kesh

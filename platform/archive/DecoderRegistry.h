#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kesh {

class ArchivableObject;
class KeyedUnarchiver;

// Maps archive class names to the functions that decode them (initWithCoder:). A factory reads
// its fields from the unarchiver it is given; it fails by calling the unarchiver's
// failWithReason() (or throwing ArchiveError), or by returning null. Passed to each unarchive call
// rather than kept globally, so every caller states which custom classes it accepts.
class DecoderRegistry {
public:
    using Factory = std::function<std::shared_ptr<ArchivableObject>(KeyedUnarchiver& coder)>;

    // Adds or replaces the factory of className. Returns *this for chaining.
    DecoderRegistry& add(std::string className, Factory factory);
    // Null when no factory is registered.
    const Factory* find(std::string_view className) const;

private:
    std::map<std::string, Factory, std::less<>> m_factories;
};

} // namespace kesh

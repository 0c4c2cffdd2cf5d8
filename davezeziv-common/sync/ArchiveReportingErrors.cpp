/*
 * Wraps the keyed archiver so that callers get an optional result and an error value instead of
 * exceptions. Each call tries the operation, turns a caught ArchiveError or any std::exception
 * into a DomainError, and then returns nothing. Unarchiving widens a fixed set of base class names
 * with the caller's whitelist before it decodes.
 */
#include "davezeziv-common/sync/ArchiveReportingErrors.h"

#include "platform/archive/ArchiveError.h"
#include "platform/archive/KeyedArchive.h"

#include <exception>

namespace kesh {

namespace {

constexpr std::int64_t exceptionErrorCode = -1;

// Built on the first call and shared by every unarchive after it.
const ClassNameSet& baseClassNames() {
    static const ClassNameSet names = {
        "NSArray", "NSDictionary", "NSSet",  "NSOrderedSet", "NSString", "NSNumber", "NSValue",
        "NSDate",  "NSData",       "NSNull", "NSURL",        "NSUUID",   "NSError",  "NSTimeZone",
    };
    return names;
}

void report(DomainError* error, const std::string& name, const std::string& reason) {
    // A null error pointer lets callers ignore the details.
    if (error) {
        *error = DomainError{name, exceptionErrorCode, name, reason};
    }
}

} // namespace

std::optional<Bytes> ar_archivedDataWithRootObject(const ArchiveValue& root,
                                                   bool /*requiresSecureCoding*/,
                                                   DomainError* error) {
    try {
        return archivedDataWithRootObject(root);
    } catch (const ArchiveError& e) {
        report(error, e.name(), e.reason());
    } catch (const std::exception& e) {
        report(error, ArchiveError::archiveOperationName, e.what());
    }
    return std::nullopt;
}

std::optional<ArchiveValue> ar_unarchiveData(std::span<const std::uint8_t> bytes,
                                             bool /*requiresSecureCoding*/,
                                             const ClassNameSet& whitelist,
                                             const DecoderRegistry& registry, DomainError* error) {
    try {
        // A copy, so that the whitelist never changes the shared base set.
        ClassNameSet allowed = baseClassNames();
        allowed.insert(whitelist.begin(), whitelist.end());
        return unarchive(bytes, allowed, registry);
    } catch (const ArchiveError& e) {
        report(error, e.name(), e.reason());
    } catch (const std::exception& e) {
        // A decode factory may fail with any exception; untrusted bytes must not end the process.
        report(error, ArchiveError::unarchiveOperationName, e.what());
    }
    return std::nullopt;
}

} // namespace kesh

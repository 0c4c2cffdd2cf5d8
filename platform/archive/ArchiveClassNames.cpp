/*
 * Reduces each of five mutable Foundation class names to its immutable base by scanning a fixed
 * table; any other name comes back unchanged.
 */
#include "platform/archive/ArchiveClassNames.h"

#include <array>
#include <utility>

namespace kesh::archive_class {

std::string_view baseClassName(std::string_view className) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> mutableClasses{{
        {mutableString, string},
        {mutableData, data},
        {mutableArray, array},
        {mutableSet, set},
        {mutableDictionary, dictionary},
    }};
    // The comparison is exact, so a name that differs only in case is not mapped.
    for (const auto& [mutableName, baseName] : mutableClasses) {
        if (className == mutableName) {
            return baseName;
        }
    }
    return className;
}

} // namespace kesh::archive_class

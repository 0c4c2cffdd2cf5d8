#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace kesh {

// A set of archive class names, e.g. the classes secure decoding allows.
using ClassNameSet = std::set<std::string, std::less<>>;

// The Foundation classes the archiver writes and the unarchiver reads.
namespace archive_class {
inline constexpr std::string_view object = "NSObject";
inline constexpr std::string_view string = "NSString";
inline constexpr std::string_view mutableString = "NSMutableString";
inline constexpr std::string_view data = "NSData";
inline constexpr std::string_view mutableData = "NSMutableData";
inline constexpr std::string_view number = "NSNumber";
inline constexpr std::string_view array = "NSArray";
inline constexpr std::string_view mutableArray = "NSMutableArray";
inline constexpr std::string_view set = "NSSet";
inline constexpr std::string_view mutableSet = "NSMutableSet";
inline constexpr std::string_view dictionary = "NSDictionary";
inline constexpr std::string_view mutableDictionary = "NSMutableDictionary";
inline constexpr std::string_view uuid = "NSUUID";
inline constexpr std::string_view date = "NSDate";

// The immutable class of a mutable Foundation class (NSMutableArray gives NSArray); any other
// name is returned as it is. A mutable class is a kind of its immutable one, so allowing NSArray
// allows NSMutableArray.
std::string_view baseClassName(std::string_view className);
} // namespace archive_class

} // namespace kesh

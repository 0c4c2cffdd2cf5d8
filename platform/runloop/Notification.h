#pragma once

#include <any>
#include <map>
#include <string>

namespace kesh {

// Values are whatever the poster stores (std::string, double, std::int64_t, byte vectors, ...);
// observers read them back with std::any_cast of the same type.
using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    // The sender's identity, compared by address and never dereferenced.
    const void* object = nullptr;
    UserInfo userInfo;
};

} // namespace kesh

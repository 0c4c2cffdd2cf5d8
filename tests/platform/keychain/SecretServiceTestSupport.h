#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace kesh::test {

// Why the session's Secret Service cannot be reached for tests (no session bus at all), or
// nothing. ./dev test always provides one, with a throwaway gnome-keyring.
std::optional<std::string> whyNoSessionBus();

// A name that no other test process uses, for item schemas and services: tests running in
// parallel, or against a developer's own keyring, never see each other's items.
std::string uniqueName(std::string_view prefix);

} // namespace kesh::test

#define KESH_REQUIRE_SESSION_BUS()                                                                 \
    do {                                                                                           \
        if (const auto why = ::kesh::test::whyNoSessionBus()) {                                    \
            GTEST_SKIP() << *why;                                                                  \
        }                                                                                          \
    } while (false)

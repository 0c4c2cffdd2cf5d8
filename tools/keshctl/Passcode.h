#pragma once

#include "platform/memory/Bytes.h"

#include <cstdio>
#include <optional>
#include <string>

namespace kesh::keshctl {

// The first line of the stream, without its line feed; absent when the stream ends before
// giving one character or line feed.
std::optional<Bytes> readPasscodeLine(std::FILE* stream);

// Asks on the controlling terminal with echo off; absent (with the reason in whyNot) when there
// is no terminal or reading fails. With confirm, asks twice and insists on the same answer.
std::optional<Bytes> promptForPasscode(const char* prompt, bool confirm, std::string& whyNot);

} // namespace kesh::keshctl

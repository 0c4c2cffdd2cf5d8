#pragma once

#include <string>

namespace kesh::keshctl {

// Asks a yes-or-no question on the controlling terminal; true only for "y" or "yes". False,
// with the reason in whyNot, when there is no terminal to ask on.
bool confirmOnTerminal(const char* question, std::string& whyNot);

} // namespace kesh::keshctl

// The demonstrations that `zkt-host demo` runs, one per group of members.
#pragma once

#include <string>

#include "standin/host.h"

namespace demo {

// Prints "  expression  ->  bytes" for a block result (or nil), then releases it.
void ShowBlock(standin::Host& host, const std::string& expression, standin::Value result);
void ShowBytes(const std::string& label, standin::Host& host, standin::ObjectRef block);

void Slicing(standin::Host& host);
void Copying(standin::Host& host);

}  // namespace demo

// The demonstrations that `zkt-host demo` runs, one per group of members.
#pragma once

#include <string>

#include "standin/host.h"

namespace demo {

// Prints "  expression  ->  bytes" for a block result (or nil), then releases it.
void ShowBlock(standin::Host& host, const std::string& expression, standin::Value result);
void ShowBytes(const std::string& label, standin::Host& host, standin::ObjectRef block);

void Slicing(standin::Host& host);
void Transforms(standin::Host& host);
void Copying(standin::Host& host);
void Searching(standin::Host& host);
void Fields(standin::Host& host);
void TextFields(standin::Host& host);
void Buffer(standin::Host& host);

}  // namespace demo

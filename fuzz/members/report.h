// What the member fuzzer's files share: the names they take from the model
// and the stand-in, and how a difference is reported.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "standin/host.h"
#include "zkt_model/members.h"

namespace fuzz_members {

namespace model = zkt_model;
using model::Address;
using model::Form;
using model::Member;
using model::ObjectId;
using model::Service;
using standin::Host;
using standin::ObjectRef;

// A difference between the plugin and the model, or a fault of the harness.
struct Mismatch {
  std::string what;
};

inline std::string HexWord(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

inline std::string HexBytes(const uint8_t* bytes, size_t count) {
  return standin::Hex({bytes, count});
}

}  // namespace fuzz_members

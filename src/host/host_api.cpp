#include "host/host_api.h"

namespace {

HostResolver gResolver;

}  // namespace

void HostApi::SetResolver(HostResolver resolver) { gResolver = resolver; }

// The host hands REALPluginMain its resolver before it calls anything else,
// so no call the host makes finds it null; the test only keeps a call made
// out of turn from jumping to address 0.
void* HostApi::ResolveUncached(const char* serviceName) {
  return gResolver != nullptr ? gResolver(serviceName) : nullptr;  // GCOVR_EXCL_BR_LINE
}

// Constant-initialised: nothing runs at load to make them.
#define DEFINE_HOST_SERVICE(name, signature, ...) \
  constinit HostApi::Service<signature> HostApi::name{#name __VA_OPT__(, ) __VA_ARGS__};
HOST_SERVICES(DEFINE_HOST_SERVICE)
#undef DEFINE_HOST_SERVICE

HostText ReadHostText(HostString string) {
  constexpr HostText kEmpty{nullptr, 0};
  if (string == nullptr) return kEmpty;

  // The record is the host's: a buffer address at byte 4 (text from buffer + 1)
  // and a signed length at byte 12. Read it as bytes; nothing guarantees alignment.
  const auto* record = reinterpret_cast<const uint8_t*>(string);
  const uint8_t* buffer;
  int32_t length;
  memcpy(&buffer, record + 4, sizeof buffer);
  memcpy(&length, record + 12, sizeof length);
  if (buffer == nullptr || length <= 0) return kEmpty;
  return HostText{buffer + 1, length};
}

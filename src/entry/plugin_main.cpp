#include "entry/registration.h"
#include "host/host_api.h"
#include "host/records.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(HostResolver resolver) {
  HostApi::SetResolver(resolver);

  // Asked for once, here, so it is never kept in the cache.
  auto declareVersion =
      reinterpret_cast<void (*)(int32_t)>(HostApi::ResolveUncached("RegisterPluginVersion"));
  if (declareVersion != nullptr) declareVersion(kPluginInterfaceVersion);

  RegisterPlugin();
}

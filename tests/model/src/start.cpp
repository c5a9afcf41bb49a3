// What the host receives at start: the version declaration, then the
// MemoryBlock extension, the MemoryBlockZKT class and the global method, each
// registered whatever became of the one before.
#include "zkt_model/members.h"

namespace zkt_model {

namespace {

constexpr int32_t kExtensionMethods = 38;
constexpr int32_t kClassMethods = 2;
constexpr int32_t kLegacyMethodRecordBytes = 12;
// The Double nearest to 5.9.
constexpr double kFirstVersionWithFullRecords = 5.9;

struct Host {
  const StartConfig& config;
  Countdown newPtr;

  bool Lacks(Service service) const { return config.lacks.count(service) != 0; }

  // A host without the version service counts as older than 5.9; a version
  // that is not a number is not older.
  bool IsOlderThan59() const {
    if (!config.version || Lacks(Service::REALGetRBVersion)) return true;
    return *config.version < kFirstVersionWithFullRecords;
  }

  bool NewPtr(int32_t bytes) { return !newPtr.CountsDownToFailure() && bytes >= 0; }
};

// A class record reaches its service unless the host is older than 5.9 and
// NewPtr cannot give its 12-byte table; the service is called when the host has it.
void RegisterClassRecord(Host& host, Start& start, Service service, const char* name,
                         int32_t methods) {
  if (host.IsOlderThan59() && !host.NewPtr(methods * kLegacyMethodRecordBytes)) return;
  if (!host.Lacks(service)) start.registrations.push_back({service, name});
}

}  // namespace

Start StartFor(const StartConfig& config) {
  Host host{config, Countdown{config.newPtrCountdown}};
  Start start;
  start.legacyMethodRecords = host.IsOlderThan59();
  start.declaresVersion = !host.Lacks(Service::RegisterPluginVersion);
  RegisterClassRecord(host, start, Service::PluginRegisterClassExtension, "MemoryBlock",
                      kExtensionMethods);
  RegisterClassRecord(host, start, Service::PluginRegisterClass, "MemoryBlockZKT", kClassMethods);
  if (!host.Lacks(Service::PluginRegisterMethod)) {
    start.registrations.push_back(
        {Service::PluginRegisterMethod, InfoOf(Member::NewMemoryBlockFromPtrZKT).declaration});
  }
  return start;
}

}  // namespace zkt_model

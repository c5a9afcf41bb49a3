// The host services as a Host serves them: which of them the resolver
// answers, the failures a test makes them give, and what the plugin did with
// them (the calls of each, its questions to the resolver, the events a
// harness follows, its misuse). The services themselves are plain C
// functions, the table's Handlers (standin/src/services.cpp): the resolver
// hands them out, and they reach the current Host's objects and plugin too.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "standin/object_store.h"

namespace standin {

// When one host service fails: on every call, or on one call alone, picked by
// its number among all calls of that service since the Host was made (the
// count Host::CallsOf gives, from 1). To fail the k-th call a member is about
// to make: `onCall = host.CallsOf(service) + k`.
struct ServiceFault {
  bool always = false;
  size_t onCall = 0;  // 0: no single call is picked

  bool FailsCall(size_t callNumber) const { return always || callNumber == onCall; }
};

// Host failures a test can ask for, one per service that makes something.
// A failed call answers as the service does when it has nothing to give.
struct HostFaults {
  ServiceFault newPtr;                  // NewPtr answers null
  ServiceFault newMemoryBlock;          // newMemoryBlock answers nil
  ServiceFault newMemoryBlockNullData;  // newMemoryBlock answers a block without data
  ServiceFault buildString;             // REALBuildString answers nil
  ServiceFault convertString;           // REALConvertString answers nil
  ServiceFault ptrToMemoryBlock;        // PtrToMemoryBlock answers nil
  ServiceFault folderItemFromFSSpec;    // FolderItemFromFSSpec answers nil
};

// What the plugin did to host objects through the services, for harnesses
// that hold it to a model: each object a service made, each reference the
// plugin released, each String it tagged and each FSSpec record it asked the
// host to fill. Queries of sizes and data addresses are not kept.
struct ServiceEvent {
  enum class Kind { Made, Released, Tagged, FilledFSSpec };
  Kind kind;
  ObjectRef object;              // for FilledFSSpec, the FolderItem given (maybe nil)
  ObjectKind objectKind{};       // Made
  uint32_t encoding = 0;         // Tagged
  const void* record = nullptr;  // FilledFSSpec
};

class ServiceTable {
 public:
  // `version`: what REALGetRBVersion answers; none, a host without that
  // service. `missingServices`: those the resolver does not answer.
  // `leanServices`: the shortest services serve with no count, fault, check
  // or log (HostOptions::leanServices).
  ServiceTable(std::optional<double> version, std::set<std::string> missingServices,
               bool leanServices);
  // Frees what NewPtr gave.
  ~ServiceTable();
  ServiceTable(const ServiceTable&) = delete;
  ServiceTable& operator=(const ServiceTable&) = delete;

  // The resolver answers null for a removed service from then on. A plugin
  // that found the service earlier may keep calling the address it cached;
  // for a host that never had it, use HostOptions::missingServices.
  void RemoveService(const std::string& name);
  void RestoreService(const std::string& name);
  HostFaults& Faults() { return faults_; }
  // Whether the host reads 12-byte method records, as one older than 5.9
  // does; a host without the version service is one, however it lacks it.
  bool ReadsLegacyMethodTables() const;

  // How often the plugin asked the resolver for `name`.
  size_t QueriesFor(std::string_view name) const;
  // How often the plugin called each service (NewPtr included), by name; a
  // service never called is absent.
  const std::map<std::string, size_t, std::less<>>& ServiceCalls() const { return serviceCalls_; }
  size_t CallsOf(std::string_view service) const;
  // Starts keeping the service events (or stops, dropping them), in order.
  void KeepServiceLog(bool keep);
  // The events kept since the last call, which are then forgotten.
  std::vector<ServiceEvent> TakeServiceLog();

  // Misuse by the plugin (a dead or unknown object, a double release, a
  // misaligned call from the bundle), one line each, as the object store and
  // the bundle's entries report it.
  const std::vector<std::string>& Misuse() const { return misuse_; }
  void ReportMisuse(std::string what);

  // The services, and the resolver that hands them out.
  struct Handlers;

 private:
  std::optional<double> version_;
  std::set<std::string> missingServices_;
  bool leanServices_;
  HostFaults faults_;
  std::map<std::string, size_t, std::less<>> resolverQueries_;
  std::map<std::string, size_t, std::less<>> serviceCalls_;
  // Tells this table from every other one made in the process, so that a
  // service can keep where its count lies in the current Host's.
  uint64_t serial_;
  std::optional<std::vector<ServiceEvent>> serviceLog_;
  std::vector<std::string> misuse_;
  std::vector<void*> newPtrBlocks_;
};

// The name of every service the resolver can answer, sorted byte by byte;
// HostOptions::missingServices takes them away.
std::vector<std::string_view> ServiceNames();

}  // namespace standin

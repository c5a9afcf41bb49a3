// What a Host's services answer and what they kept of the plugin's calls.
#include "standin/service_table.h"

#include <stdlib.h>

#include <utility>

namespace standin {

// Holds the settings that decide which services a host answers, and the record of what the plugin
// did with them: queries, calls, misuse, NewPtr blocks and an optional event log. The service
// functions write that record and the methods here read it.
ServiceTable::ServiceTable(std::optional<double> version, std::set<std::string> missingServices,
                           bool leanServices)
    : version_(version), missingServices_(std::move(missingServices)), leanServices_(leanServices) {
  static uint64_t tablesMade = 0;
  // Serials start at 1, so the 0 a CallCount begins with matches no table and its first call looks
  // up the counter.
  serial_ = ++tablesMade;
}

ServiceTable::~ServiceTable() {
  // NewPtr allocates these with calloc, hence free.
  for (void* block : newPtrBlocks_) free(block);
}

void ServiceTable::RemoveService(const std::string& name) { missingServices_.insert(name); }
void ServiceTable::RestoreService(const std::string& name) { missingServices_.erase(name); }

bool ServiceTable::ReadsLegacyMethodTables() const {
  return !version_.has_value() || *version_ < 5.9 ||
         missingServices_.count("REALGetRBVersion") != 0;
}

size_t ServiceTable::QueriesFor(std::string_view name) const {
  auto found = resolverQueries_.find(name);
  return found != resolverQueries_.end() ? found->second : 0;
}

size_t ServiceTable::CallsOf(std::string_view service) const {
  auto found = serviceCalls_.find(service);
  return found != serviceCalls_.end() ? found->second : 0;
}

void ServiceTable::KeepServiceLog(bool keep) {
  if (keep) {
    serviceLog_.emplace();
  } else {
    serviceLog_.reset();
  }
}

std::vector<ServiceEvent> ServiceTable::TakeServiceLog() {
  if (!serviceLog_) return {};
  // Empties the log but leaves it in place, so logging continues.
  return std::exchange(*serviceLog_, {});
}

void ServiceTable::ReportMisuse(std::string what) { misuse_.push_back(std::move(what)); }

}  // namespace standin

// Host configurations, each with its own copy of the plugin.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "members/report.h"

namespace fuzz_members {

struct Configuration {
  std::optional<double> version = 5.9;
  std::set<Service> lacks;
  uint32_t newPtrCountdown = 0;

  std::string Describe() const {
    std::ostringstream text;
    text << "version ";
    if (!version) {
      text << "none";
    } else {
      text << *version;
    }
    text << ", lacking";
    if (lacks.empty()) text << " nothing";
    for (Service service : lacks) text << " " << model::NameOf(service);
    if (newPtrCountdown != 0) text << ", NewPtr call " << newPtrCountdown << " fails";
    return text.str();
  }
};

struct LoadedPlugin {
  std::unique_ptr<Host> host;
  bool hasExtension = false;
  bool hasBufferClass = false;
  bool hasGlobal = false;
  std::vector<Member> members;  // what this host can call
};

// Mostly the usual host. Else one of a fixed few, each of which gets a copy
// of the plugin: an older host (maybe one whose Nth NewPtr fails), one
// without the version service or with one that is not a number, each alone
// or lacking one of the services start uses; or the usual host lacking any
// one service.
Configuration DecodeConfiguration(FuzzedDataProvider& input);

// The plugin loaded into a host of this configuration, its start checked
// against the model's; loaded once, on first use.
LoadedPlugin& PluginFor(const Configuration& configuration);

model::HostConfig ModelConfigurationOf(const Configuration& configuration);

}  // namespace fuzz_members

/*
 * Turns fuzzer input into a host configuration and hands back a plugin loaded into a host of that
 * kind. DecodeConfiguration picks the version, the missing services and the NewPtr call that
 * fails; PluginFor looks the result up by its Describe text and, on first use, builds the host,
 * loads a private copy of the plugin file and runs CheckStart. CheckStart compares what the plugin
 * registered with the model and fills in the members that can be called, throwing Mismatch at a
 * difference. Loaded plugins stay in one static map for the whole run, so the same host serves
 * many inputs. ModelConfigurationOf gives the model the same lacks.
 */
#include "members/configuration.h"

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fuzz_members {

namespace {

// The registered texts and tables must be the model's, word for word.
void CheckStart(const Configuration& configuration, Host& host, LoadedPlugin& plugin) {
  const model::Start start =
      model::StartFor({configuration.version, configuration.lacks, configuration.newPtrCountdown});
  // Built in the order the host should have logged it, the version declaration first. The
  // comparison below is of whole vectors, so a missing, extra, altered or reordered registration
  // is a mismatch.
  std::vector<std::string> expected;
  if (start.declaresVersion) expected.push_back("RegisterPluginVersion 9");
  for (const model::Registration& registration : start.registrations) {
    expected.push_back(std::string(model::NameOf(registration.service)) + " " + registration.text);
    // The three flags come from the model's list, but they are read only after the logs have
    // compared equal, so by then they describe the host as well. They start false, and one
    // matching registration is enough to set each.
    plugin.hasExtension |= registration.service == Service::PluginRegisterClassExtension;
    plugin.hasBufferClass |= registration.service == Service::PluginRegisterClass;
    plugin.hasGlobal |= registration.service == Service::PluginRegisterMethod;
  }
  if (host.RegistrationLog() != expected) {
    std::string what = "the host received another start than the model's:";
    for (const std::string& line : host.RegistrationLog()) what += "\n  plugin: " + line;
    for (const std::string& line : expected) what += "\n  model:  " + line;
    throw Mismatch{what};
  }
  if (host.ReadsLegacyMethodTables() != start.legacyMethodRecords) {
    throw Mismatch{"the stand-in and the model disagree about the method record size"};
  }

  std::vector<std::string> methods;
  for (const model::MemberInfo& info : model::Members()) {
    if (info.form == Form::Method) methods.push_back(info.declaration);
  }
  if (plugin.hasExtension) {
    const standin::ClassEntry extension = host.Extensions().at(0);
    if (extension.methods.size() != methods.size()) throw Mismatch{"the extension's method count"};
    // Counts the Method entries passed so far, which is also the extension's next row; the size
    // check above keeps it in range. A Setter has no row of its own: it is checked on row - 1, the
    // method last passed, so the model's list must put each setter after the method it belongs to.
    size_t row = 0;
    for (const model::MemberInfo& info : model::Members()) {
      if (info.form == Form::Method) {
        if (extension.methods[row].declaration != info.declaration) {
          throw Mismatch{"row " + std::to_string(row + 1) + " declares \"" +
                         extension.methods[row].declaration + "\", the model \"" +
                         info.declaration + "\""};
        }
        ++row;
      } else if (info.form == Form::Setter && extension.methods[row - 1].setter == 0) {
        throw Mismatch{std::string(info.name) + " has no setter"};
      }
    }
    if (extension.properties.size() != 1 || extension.properties[0].name != "BytesZKT" ||
        extension.properties[0].type != "Integer") {
      throw Mismatch{"the extension's property"};
    }
  }
  if (plugin.hasBufferClass) {
    const standin::ClassEntry buffer = host.Classes().at(0);
    const bool methodsRight = buffer.methods.size() == 2 &&
                              buffer.methods[0].declaration == "Close" &&
                              buffer.methods[1].declaration == "Create(size as integer) as boolean";
    // The order of properties matters as well as their offsets: 8, 4 and 0 are words within the 12
    // bytes of plugin data that Scene::AddInstance gives the model. A getter function in place of
    // the marker value would also fail.
    const bool propertiesRight =
        buffer.properties.size() == 3 && buffer.properties[0].offset == 8 &&
        buffer.properties[1].offset == 4 && buffer.properties[2].offset == 0 &&
        buffer.properties[2].type == "Memoryblock" &&
        std::all_of(buffer.properties.begin(), buffer.properties.end(),
                    [](const auto& p) { return p.getter == standin::kHostReadsField; });
    if (!methodsRight || !propertiesRight) throw Mismatch{"the MemoryBlockZKT class record"};
  }

  // Keeps the model's order and drops members whose class or global was not registered, so a host
  // lacking one registration service still has the others' members to call.
  for (const model::MemberInfo& info : model::Members()) {
    const bool extensionMember =
        info.form == Form::Method || info.form == Form::Setter || info.form == Form::Getter;
    const bool classMember =
        info.form == Form::ClassMethod || info.form == Form::Field || info.form == Form::Destructor;
    if ((extensionMember && plugin.hasExtension) || (classMember && plugin.hasBufferClass) ||
        (info.form == Form::Global && plugin.hasGlobal)) {
      plugin.members.push_back(info.member);
    }
  }
}

// The plugin file held to the model: the one ZKT_PLUGIN names (the Mac OS X
// bundle's executable, say), or else the ELF plugin of this build.
const char* PluginFile() {
  const char* named = getenv("ZKT_PLUGIN");
  return named != nullptr ? named : ZKT_PLUGIN_PATH;
}

// A fresh copy of the plugin file, so that loading it gives fresh static state.
std::string CopyOfPlugin() {
  // The process id separates fuzzers running side by side and the counter separates copies within
  // one process. A file left under the same name by an earlier process is overwritten.
  static int copies = 0;
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() /
      ("fuzz_members." + std::to_string(getpid()) + "." + std::to_string(copies++) + ".plugin");
  std::filesystem::copy_file(PluginFile(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace

Configuration DecodeConfiguration(FuzzedDataProvider& input) {
  static constexpr Service kStartServices[] = {
      Service::REALGetRBVersion, Service::RegisterPluginVersion,
      Service::PluginRegisterClassExtension, Service::PluginRegisterClass,
      Service::PluginRegisterMethod};
  Configuration configuration;
  // Values 2 to 15 all give the usual host, so most inputs reuse one loaded plugin and few pay for
  // another load.
  switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0: {
      static const std::optional<double> kVersions[] = {5.8999, std::nullopt, NAN};
      configuration.version = input.PickValueInArray(kVersions);
      // The missing version is tested first, which guards the dereference. NAN < 5.9 is false, so
      // a version that is not a number skips this branch and keeps countdown 0 and no missing
      // service.
      if (!configuration.version || *configuration.version < 5.9) {
        configuration.newPtrCountdown = input.ConsumeIntegralInRange(0, 2);
        if (input.ConsumeBool()) configuration.lacks.insert(input.PickValueInArray(kStartServices));
      }
      return configuration;
    }
    case 1:
      configuration.lacks.insert(
          static_cast<Service>(input.ConsumeIntegralInRange<size_t>(0, model::kServiceCount - 1)));
      return configuration;
    default:
      return configuration;
  }
}

LoadedPlugin& PluginFor(const Configuration& configuration) {
  // Never unloaded: a fuzzing run keeps the coverage tables of every copy.
  static auto& plugins = *new std::map<std::string, LoadedPlugin>();
  // The text must differ wherever two configurations differ, since it alone decides whether a
  // plugin is reused. Version 5.8999 with countdown 2 gives "version 5.8999, lacking nothing,
  // NewPtr call 2 fails". A new field in Configuration has to appear in Describe too.
  const std::string key = configuration.Describe();
  auto found = plugins.find(key);
  if (found != plugins.end()) {
    found->second.host->MakeCurrent();
    return found->second;
  }
  standin::HostOptions options;
  options.version = configuration.version;
  for (Service service : configuration.lacks) {
    options.missingServices.insert(model::NameOf(service));
  }
  LoadedPlugin plugin;
  plugin.host = std::make_unique<Host>(options);
  // A fresh host has made no call yet, so the Nth NewPtr call is call N.
  plugin.host->Faults().newPtr.onCall = configuration.newPtrCountdown;
  const std::string path = CopyOfPlugin();
  plugin.host->Load(path);
  std::filesystem::remove(path);
  // Switched on after Load, so the service calls of the start are not kept in this log.
  plugin.host->KeepServiceLog(true);
  // Runs before the map gets the plugin: if it throws, nothing is stored under the key, and a
  // later call loads and checks again. Once stored, the entry's address holds, because inserting
  // into a std::map does not move its other elements.
  CheckStart(configuration, *plugin.host, plugin);
  return plugins.emplace(key, std::move(plugin)).first->second;
}

model::HostConfig ModelConfigurationOf(const Configuration& configuration) {
  model::HostConfig host;
  for (Service service : configuration.lacks) host.lacks[static_cast<size_t>(service)] = true;
  host.untaggedEncoding = standin::encoding::kUntagged;
  return host;
}

}  // namespace fuzz_members

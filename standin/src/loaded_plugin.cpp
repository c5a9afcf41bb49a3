// Loading the plugin and calling its REALPluginMain, and reading the records
// it registered, word by word as the host reads them.
#include "standin/loaded_plugin.h"

#include <dlfcn.h>

#include <stdexcept>

#include "record_layout.h"
#include "services.h"
#include "standin/macho_bundle.h"
#include "standin/service_table.h"
#include "standin/value.h"

namespace standin {

namespace {

using Resolver = void* (*)(const char*);
using PluginMain = void (*)(Resolver);

// Calls REALPluginMain as the host does, with the stack aligned to 16 bytes
// at the call: gcc keeps the alignment a function is entered with, and this
// one makes its own, whoever called Load.
__attribute__((noinline, force_align_arg_pointer)) void CallPluginMain(void* entry,
                                                                       Resolver resolver) {
  reinterpret_cast<PluginMain>(entry)(resolver);
}

const uint32_t* WordsAt(uint32_t address) {
  return reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(address));
}

MethodEntry ReadMethod(const uint32_t* record) {
  return {TextAt(record[method_record::kDeclaration]), record[method_record::kFunction],
          record[method_record::kSetter]};
}

PropertyEntry ReadProperty(const uint32_t* record) {
  return {TextAt(record[property_record::kName]), TextAt(record[property_record::kTypeName]),
          record[property_record::kGetter], record[property_record::kSetter],
          record[property_record::kFieldOffset]};
}

// `methodWords`: how many words each method record takes for this host.
ClassEntry ReadClass(const uint32_t* record, bool isExtension, size_t methodWords) {
  ClassEntry entry{record, isExtension, TextAt(record[class_record::kName]), {}, {}};
  // With a count of zero the table's address is never followed, so it may be null.
  const uint32_t* property = WordsAt(record[class_record::kProperties]);
  for (uint32_t i = 0; i < record[class_record::kPropertyCount];
       ++i, property += property_record::kWords) {
    entry.properties.push_back(ReadProperty(property));
  }
  const uint32_t* method = WordsAt(record[class_record::kMethods]);
  // The step between records is the caller's, unlike the fixed one for properties. A wrong width
  // would still read the first method correctly and go astray from the second on.
  for (uint32_t i = 0; i < record[class_record::kMethodCount]; ++i, method += methodWords) {
    entry.methods.push_back(ReadMethod(method));
  }
  return entry;
}

}  // namespace

LoadedPlugin::LoadedPlugin(ServiceTable& services, uint32_t instanceDataOffset)
    : services_(services), instanceDataOffset_(instanceDataOffset) {}

LoadedPlugin::~LoadedPlugin() {
  // Only a library from dlopen has a handle to close; a Mach-O bundle unmaps itself when bundle_
  // is destroyed.
  if (library_ != nullptr) dlclose(library_);
}

// --- Loading

void LoadedPlugin::Load(const std::string& pluginPath) {
  // A Load that failed after opening its file counts as well: the library or bundle stays set, and
  // another try needs a new LoadedPlugin.
  if (library_ != nullptr || bundle_ != nullptr)
    throw std::logic_error("a plugin is loaded already");
  void* entry;
  // The file's first bytes choose the loader. A path that cannot be opened shows no magic, so it
  // goes to dlopen, whose error text ends up in the exception.
  if (HasMachOMagic(pluginPath)) {
    // The callback keeps `this`, so the object must stay where it is for as long as the bundle can
    // report.
    bundle_ = std::make_unique<MachOBundle>(
        pluginPath, [this](std::string what) { services_.ReportMisuse(std::move(what)); });
    // Mach-O symbol tables keep the underscore that Darwin puts before C names, while dlsym below
    // takes the plain name.
    entry = bundle_->Export("_REALPluginMain");
  } else {
    library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
      throw std::runtime_error(std::string("cannot be loaded: ") + dlerror());
    entry = dlsym(library_, "REALPluginMain");
  }
  if (entry == nullptr) {
    throw std::runtime_error(pluginPath + ": exports no REALPluginMain, so it is no plugin");
  }
  // CrossingTo decides by bundle_, so this has to come after the bundle is stored.
  void* resolver = CrossingTo(reinterpret_cast<void*>(&ResolveService), "the service resolver");
  CallPluginMain(entry, reinterpret_cast<Resolver>(resolver));
}

std::string_view LoadedPlugin::PluginFormat() const {
  if (bundle_ != nullptr) return "Mach-O i386 bundle";
  return library_ != nullptr ? "ELF shared object" : "";
}

// Gives the address to hand to the plugin for `target`. A bundle gets an entry that checks the
// stack's alignment and reports a breach under the name `callee`; an ELF plugin gets the target
// unchanged.
void* LoadedPlugin::CrossingTo(void* target, std::string_view callee) {
  return bundle_ != nullptr ? bundle_->CheckedEntryFor(target, callee) : target;
}

// --- Registration

void LoadedPlugin::LogRegistration(const char* service, const std::string& what) {
  registrationLog_.push_back(std::string(service) + " " + what);
}

void LoadedPlugin::RegisterVersion(const char* service, int32_t version) {
  LogRegistration(service, std::to_string(version));
}

void LoadedPlugin::RegisterExtension(const char* service, uint32_t* record) {
  LogRegistration(service, TextAt(record[class_record::kName]));
  // Keeps the pointer, not a copy: the record has to stay valid while this object may read it, and
  // changes made to it later show in the next reading.
  extensionRecords_.push_back(record);
  // Drops the list Members() has cached, so that its next call includes this record. References it
  // returned earlier are dead from here on.
  members_.reset();
}

void LoadedPlugin::RegisterClass(const char* service, uint32_t* record) {
  // Writes into the plugin's own record, which therefore must be in writable memory.
  record[class_record::kDataOffset] = instanceDataOffset_;
  LogRegistration(service, TextAt(record[class_record::kName]));
  classRecords_.push_back(record);
  members_.reset();
}

// Global methods are no part of what Members() caches, so nothing is reset here.
void LoadedPlugin::RegisterMethod(const char* service, uint32_t* record) {
  LogRegistration(service, TextAt(record[method_record::kDeclaration]));
  methodRecords_.push_back(record);
}

// --- Reading the records

std::vector<ClassEntry> LoadedPlugin::Entries(const std::vector<const uint32_t*>& records,
                                              bool extensions) const {
  const size_t methodWords =
      services_.ReadsLegacyMethodTables() ? method_record::kLegacyWords : method_record::kWords;
  std::vector<ClassEntry> entries;
  for (const uint32_t* record : records) {
    entries.push_back(ReadClass(record, extensions, methodWords));
  }
  return entries;
}

std::vector<ClassEntry> LoadedPlugin::Extensions() const {
  return Entries(extensionRecords_, true);
}

std::vector<ClassEntry> LoadedPlugin::Classes() const { return Entries(classRecords_, false); }

std::vector<MethodEntry> LoadedPlugin::GlobalMethods() const {
  std::vector<MethodEntry> methods;
  // Each global method was registered by its own pointer, so the width of a method record does not
  // matter here as it does in a class's table.
  for (const uint32_t* record : methodRecords_) methods.push_back(ReadMethod(record));
  return methods;
}

// Extensions come first, then classes, each group in order of registration. The records are read
// on the first call after a registration, and the result is kept until the next one.
const std::vector<ClassEntry>& LoadedPlugin::Members() const {
  if (!members_) {
    members_ = Extensions();
    // Classes() returns a fresh vector that lives as long as the loop, so its entries can be moved
    // out.
    for (ClassEntry& entry : Classes()) members_->push_back(std::move(entry));
  }
  return *members_;
}

// Looks through classes only, not extensions. When two names differ just in case, the one
// registered first is found.
const uint32_t* LoadedPlugin::ClassRecordNamed(std::string_view className) const {
  for (const uint32_t* record : classRecords_) {
    if (EqualsIgnoringCase(TextAt(record[class_record::kName]), className)) return record;
  }
  throw std::logic_error("no registered class " + std::string(className));
}

}  // namespace standin

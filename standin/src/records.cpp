// Reading the records the plugin registered, word by word as the host reads
// them, into the entries that calls, tests and the demonstration go by.
#include <stdint.h>

#include "host_internal.h"
#include "record_layout.h"

namespace standin {

std::string TextAt(uint32_t address) {
  return address != 0 ? std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)))
                      : std::string();
}

namespace {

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
  const uint32_t* property = WordsAt(record[class_record::kProperties]);
  for (uint32_t i = 0; i < record[class_record::kPropertyCount];
       ++i, property += property_record::kWords) {
    entry.properties.push_back(ReadProperty(property));
  }
  const uint32_t* method = WordsAt(record[class_record::kMethods]);
  for (uint32_t i = 0; i < record[class_record::kMethodCount]; ++i, method += methodWords) {
    entry.methods.push_back(ReadMethod(method));
  }
  return entry;
}

}  // namespace

// A host without the version service is one older than 5.9, however it lacks it.
bool Host::ReadsLegacyMethodTables() const {
  return !options_.version.has_value() || *options_.version < 5.9 ||
         options_.missingServices.count("REALGetRBVersion") != 0;
}

std::vector<ClassEntry> Host::Entries(const std::vector<const uint32_t*>& records,
                                      bool extensions) const {
  const size_t methodWords =
      ReadsLegacyMethodTables() ? method_record::kLegacyWords : method_record::kWords;
  std::vector<ClassEntry> entries;
  for (const uint32_t* record : records) entries.push_back(ReadClass(record, extensions, methodWords));
  return entries;
}

std::vector<ClassEntry> Host::Extensions() const { return Entries(extensionRecords_, true); }
std::vector<ClassEntry> Host::Classes() const { return Entries(classRecords_, false); }

std::vector<MethodEntry> Host::GlobalMethods() const {
  std::vector<MethodEntry> methods;
  for (const uint32_t* record : methodRecords_) methods.push_back(ReadMethod(record));
  return methods;
}

}  // namespace standin

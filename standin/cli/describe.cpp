/*
 * Prints what a plugin has registered with the host as plain text on standard output.
 * DescribeInterface walks the host's lists in a fixed order, extensions first, then classes, then
 * global methods, and PrintClass writes one entry with its members indented below it.
 */
#include "describe.h"

#include <stdio.h>

namespace {

void PrintClass(const standin::ClassEntry& entry) {
  printf("%s %s\n", entry.isExtension ? "extension of class" : "class", entry.name.c_str());
  for (const standin::PropertyEntry& property : entry.properties) {
    // This getter value marks a property without a getter to call, so only this branch prints the
    // data offset.
    if (property.getter == standin::kHostReadsField) {
      printf("  property %s as %s, read-only, read by the host at data offset %u\n",
             property.name.c_str(), property.type.c_str(), property.offset);
    } else {
      printf("  property %s as %s, read-only\n", property.name.c_str(), property.type.c_str());
    }
  }
  for (const standin::MethodEntry& method : entry.methods) {
    printf("  method %s%s\n", method.declaration.c_str(),
           method.setter != 0 ? "  (assignable)" : "");
  }
}

}  // namespace

void DescribeInterface(const standin::Host& host) {
  for (const standin::ClassEntry& entry : host.Extensions()) PrintClass(entry);
  for (const standin::ClassEntry& entry : host.Classes()) PrintClass(entry);
  for (const standin::MethodEntry& method : host.GlobalMethods()) {
    printf("global method %s\n", method.declaration.c_str());
  }
}

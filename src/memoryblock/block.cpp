/*
 * Builds a host String in two steps, bytes first and the encoding tag after.
 */
#include "memoryblock/block.h"

HostString BuildHostString(const void* bytes, int32_t length, uint32_t encoding) {
  if (length == 0) return nullptr;
  HostString string = HostApi::REALBuildString(bytes, length);
  if (string != nullptr) HostApi::REALSetStringEncoding(string, encoding);
  return string;
}

#include <emmintrin.h>

#include "kernels/gather/gather.h"
#include "kernels/gather/spans.h"
#include "kernels/vector_access.h"

namespace kernels::sse2 {

namespace {

constexpr size_t kVectorBytes = 16;

// Counted as addresses, so that even a span of more than 2^31 bytes gives
// its length.
size_t BytesBetween(const uint8_t* from, const uint8_t* to) {
  return static_cast<size_t>(gather::AddressOf(to) - gather::AddressOf(from));
}

}  // namespace

// A vector load at a group reaches past it into source bytes that are only
// read, and a vector store past a group into destination bytes that later
// groups rewrite; so each is used only while both stay inside their spans.
void GatherBytes(uint8_t* destination, const ByteGroups& source) {
  const size_t groupBytes = source.groupBytes;
  if (groupBytes == 0 || source.groups == 0) return;
  if (!gather::GroupsApart(destination, source)) {
    plain::GatherBytes(destination, source);
    return;
  }
  if (source.step == static_cast<int64_t>(groupBytes)) {
    memcpy(destination, source.first, groupBytes * source.groups);
    return;
  }
  uint8_t* const destinationEnd = destination + groupBytes * source.groups;
  const uint8_t* group = source.first;
  for (size_t done = 0;;) {
    if (groupBytes <= kVectorBytes && BytesBetween(group, source.end) >= kVectorBytes &&
        BytesBetween(destination, destinationEnd) >= kVectorBytes) {
      Store16(destination, Load16(group));
    } else {
      memcpy(destination, group, groupBytes);
    }
    destination += groupBytes;
    if (++done == source.groups) break;
    group += static_cast<ptrdiff_t>(source.step);
  }
}

}  // namespace kernels::sse2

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
void GatherBytes(uint8_t* destination, const uint8_t* firstGroup, int64_t step, size_t groupBytes,
                 size_t groups) {
  if (groupBytes == 0 || groups == 0) return;
  if (!gather::GroupsApart(destination, firstGroup, step, groupBytes, groups)) {
    plain::GatherBytes(destination, firstGroup, step, groupBytes, groups);
    return;
  }
  if (step == static_cast<int64_t>(groupBytes)) {
    memcpy(destination, firstGroup, groupBytes * groups);
    return;
  }
  const int64_t lastGroup = static_cast<int64_t>(groups - 1) * step;
  const uint8_t* sourceEnd =
      firstGroup + static_cast<size_t>(lastGroup > 0 ? lastGroup : 0) + groupBytes;
  uint8_t* const destinationEnd = destination + groupBytes * groups;
  const uint8_t* group = firstGroup;
  for (size_t done = 0;;) {
    if (groupBytes <= kVectorBytes && BytesBetween(group, sourceEnd) >= kVectorBytes &&
        BytesBetween(destination, destinationEnd) >= kVectorBytes) {
      Store16(destination, Load16(group));
    } else {
      memcpy(destination, group, groupBytes);
    }
    destination += groupBytes;
    if (++done == groups) break;
    group += static_cast<ptrdiff_t>(step);
  }
}

}  // namespace kernels::sse2

#include <emmintrin.h>

#include "kernels/gather/gather.h"
#include "kernels/gather/spans.h"
#include "kernels/vector_access.h"

namespace kernels::sse2 {

namespace {

constexpr size_t kVectorBytes = 16;

// The source bytes from `group` to the end of the groups' span, counted as
// addresses, so that even a span of more than 2^31 bytes gives its length.
uint64_t BytesLeftFrom(const uint8_t* group, const ByteGroups& source) {
  return source.endAddress - AddressOf(group);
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
  // Places in the destination are counted, not pointed at: its last group
  // may end at the last byte of memory.
  const size_t destinationBytes = groupBytes * source.groups;
  const uint8_t* group = source.first;
  for (size_t written = 0;;) {
    if (groupBytes <= kVectorBytes && BytesLeftFrom(group, source) >= kVectorBytes &&
        destinationBytes - written >= kVectorBytes) {
      Store16(destination + written, Load16(group));
    } else {
      memcpy(destination + written, group, groupBytes);
    }
    written += groupBytes;
    if (written == destinationBytes) break;
    group += static_cast<ptrdiff_t>(source.step);
  }
}

}  // namespace kernels::sse2

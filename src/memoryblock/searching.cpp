// The search members settle the searched range with SearchRange and the
// pattern with PatternRange, then scan with kernels::FindFirst.
#include "memoryblock/searching.h"

#include "kernels/find/find.h"
#include "memoryblock/ranges.h"

namespace {

// The first match of `pattern` in the range settled for `block`, as a
// position counted from the block's first byte.
int32_t FindInRange(const BlockView& block, int32_t srcOfs, int32_t maxBytes,
                    const uint8_t* pattern, size_t patternLength) {
  const Ruling<ByteRange> range = SearchRange(block, srcOfs, maxBytes);
  if (range.IsRefused()) return FindBadArguments;
  const ptrdiff_t found = kernels::FindFirst(range->start, range->count, pattern, patternLength);
  if (found == kernels::kNoMatch) return FindNotFound;
  // The range ends at or below the largest Integer, so the position is one.
  return srcOfs + static_cast<int32_t>(found);
}

}  // namespace

int32_t FindStringZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostString target) {
  if (instance == nullptr) return FindBadArguments;
  const BlockView block = ViewBlock(instance);
  // A nil String, and one the host holds without text, is an empty pattern.
  const HostText text = ReadHostText(target);
  if (text.length <= 0) return FindBadArguments;
  return FindInRange(block, srcOfs, maxBytes, text.bytes, static_cast<size_t>(text.length));
}

int32_t FindBytesZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostObject target,
                     int32_t targOfs, int32_t targLen) {
  if (instance == nullptr || target == nullptr) return FindBadArguments;
  const BlockView targetBlock = ViewBlock(target);
  const Ruling<ByteRange> pattern = PatternRange(targetBlock, targOfs, targLen);
  if (pattern.IsRefused()) return FindBadArguments;
  return FindInRange(ViewBlockAfter(instance, target, targetBlock), srcOfs, maxBytes,
                     pattern->start, pattern->count);
}

// The search members treat a block differently from the other groups: only a
// reported size of exactly 0 makes it open-ended (its range is trusted), and a
// negative size refuses the call, for the searched block and the target alike.
#include "memoryblock/searching.h"

#include <string.h>

#include "memoryblock/block.h"

namespace {

struct Pattern {
  const uint8_t* bytes;  // null when the block holding the pattern has no data
  int32_t length;        // 1 or more
};

// The first match of `pattern` lying wholly inside bytes `start` to `end` - 1
// of `data`, as an offset from `data`. The first byte picks each candidate;
// only then are the rest compared. Nothing outside the range or the pattern is
// read, and a pattern longer than the range reads nothing at all.
int32_t FirstMatch(const uint8_t* data, int32_t start, int32_t end, Pattern pattern) {
  if (end - start < pattern.length) return FindNotFound;
  const int32_t lastCandidate = end - pattern.length;
  const uint8_t firstByte = pattern.bytes[0];
  const size_t restLength = static_cast<size_t>(pattern.length - 1);
  for (int32_t position = start; position <= lastCandidate; ++position) {
    const size_t candidates = static_cast<size_t>(lastCandidate - position) + 1;
    const auto* found = static_cast<const uint8_t*>(memchr(data + position, firstByte, candidates));
    if (found == nullptr) return FindNotFound;
    position = static_cast<int32_t>(found - data);
    if (memcmp(found + 1, pattern.bytes + 1, restLength) == 0) return position;
  }
  return FindNotFound;
}

// Settles the searched range of `block` and scans it for an accepted pattern.
int32_t FindInRange(const BlockView& block, int32_t srcOfs, int32_t maxBytes, Pattern pattern) {
  // A maxBytes of 0 searches to the end of a sized block; an open-ended one
  // has no end to search to, and is refused below.
  if (maxBytes == 0) maxBytes = block.size;
  const int64_t requestedEnd = int64_t{srcOfs} + maxBytes;
  const int64_t limit = block.size != 0 ? block.size : requestedEnd;
  if (maxBytes <= 0 || srcOfs < 0 || limit <= srcOfs) return FindBadArguments;
  if (block.size == 0 && requestedEnd > INT32_MAX) return FindBadArguments;

  const int64_t rangeEnd = requestedEnd < limit ? requestedEnd : limit;
  if (block.data == nullptr || pattern.bytes == nullptr) return FindBadArguments;
  return FirstMatch(block.data, srcOfs, static_cast<int32_t>(rangeEnd), pattern);
}

}  // namespace

int32_t FindStringZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostString target) {
  if (instance == nullptr) return FindBadArguments;
  const BlockView block = ViewBlock(instance);
  // A nil String, and one the host holds without text, is an empty pattern.
  const HostText text = ReadHostText(target);
  if (text.length <= 0) return FindBadArguments;
  return FindInRange(block, srcOfs, maxBytes, Pattern{text.bytes, text.length});
}

int32_t FindBytesZKT(HostObject instance, int32_t srcOfs, int32_t maxBytes, HostObject target,
                     int32_t targOfs, int32_t targLen) {
  if (instance == nullptr || target == nullptr) return FindBadArguments;
  const BlockView source = ViewBlock(target);

  // A length of 0 or less takes the rest of the target. On an open-ended
  // target (size 0) that leaves nothing, so only a positive length serves.
  int64_t patternLength = targLen;
  if (patternLength <= 0) patternLength = int64_t{source.size} - targOfs;
  if (patternLength <= 0) return FindBadArguments;
  if (targOfs < 0) return FindBadArguments;
  if (source.size != 0 && targOfs >= source.size) return FindBadArguments;
  // A sized target must hold the whole pattern: a pattern cut at its end
  // could match where the caller's full pattern does not.
  if (source.IsSized() && targOfs + patternLength > source.size) return FindBadArguments;

  const uint8_t* patternBytes = source.data != nullptr ? source.data + targOfs : nullptr;
  const BlockView block = ViewBlock(instance);
  return FindInRange(block, srcOfs, maxBytes,
                     Pattern{patternBytes, static_cast<int32_t>(patternLength)});
}

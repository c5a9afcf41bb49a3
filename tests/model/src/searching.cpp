// FindStringZKT and FindBytesZKT: the first match of a pattern in a range of
// the block, as a position from the block's first byte; -1 for none, -2 for
// refused arguments. Only a reported size of exactly 0 is open-ended here.
#include <algorithm>

#include "call_context.h"

namespace zkt_model {

namespace {

constexpr int32_t kNotFound = -1;
constexpr int32_t kRefused = -2;

Value Position(int32_t position) { return Value::OfInteger(position); }

// Steps 8 to 14 of the search: the searched range of the block, then the scan.
// The pattern is known to be at least one byte long; `pattern` reads byte k
// of it, and the whole pattern is declared touched once a scan is due. The
// range is cut at the top of memory, as at a sized block's end. Of the range,
// only the bytes the scan reads count as touched: it stops at its first
// match, so the range may run on past the memory there is.
template <typename PatternByte, typename TouchPattern>
Value Scan(CallContext& call, const View& block, int32_t srcOfs, int32_t maxBytes,
           bool patternHasData, int64_t patternLength, PatternByte pattern,
           TouchPattern touchPattern) {
  int64_t maximum = maxBytes;
  if (maximum == 0) maximum = block.size;
  const int64_t limit = block.size != 0 ? block.size : int64_t{srcOfs} + maximum;
  if (maximum <= 0 || srcOfs < 0 || limit <= srcOfs) return Position(kRefused);
  const int64_t rangeEnd = std::min(limit, int64_t{srcOfs} + maximum);
  // Positions are Integers: an open-ended range must end within them.
  if (block.size == 0 && int64_t{srcOfs} + maximum > INT32_MAX) return Position(kRefused);
  if (block.data == 0 || !patternHasData) return Position(kRefused);
  const Address first = block.data + srcOfs;
  if (first >= kTopOfMemory) return Position(kRefused);
  const int64_t belowTop = static_cast<int64_t>(kTopOfMemory - first);
  const int64_t searchedEnd = std::min(rangeEnd, srcOfs + belowTop);

  const int64_t lastCandidate = searchedEnd - patternLength;
  if (lastCandidate < srcOfs) return Position(kNotFound);  // no comparison is made
  touchPattern();
  for (int64_t p = srcOfs; p <= lastCandidate; ++p) {
    if (call.Read(block.data + p) != pattern(0)) continue;
    int64_t k = 1;
    while (k < patternLength && call.Read(block.data + p + k) == pattern(k)) ++k;
    if (k == patternLength) return Position(static_cast<int32_t>(p));
  }
  return Position(kNotFound);
}

}  // namespace

Value FindStringZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t maxBytes,
                    ObjectId target) {
  if (self == 0) return Position(kRefused);
  const View block = call.ViewOf(self);
  const std::vector<uint8_t> pattern = call.TextOf(target);
  if (pattern.empty()) return Position(kRefused);
  return Scan(
      call, block, srcOfs, maxBytes, true, static_cast<int64_t>(pattern.size()),
      [&](int64_t k) { return pattern[static_cast<size_t>(k)]; }, [] {});
}

Value FindBytesZKT(CallContext& call, ObjectId self, int32_t srcOfs, int32_t maxBytes,
                   ObjectId target, int32_t targOfs, int32_t targLen) {
  if (self == 0 || target == 0) return Position(kRefused);
  const View targetBlock = call.ViewOf(target);
  const int32_t targetSize = targetBlock.size;
  int64_t length = targLen;
  if (length <= 0) {
    length = int64_t{targetSize} - targOfs;
    if (length <= 0) return Position(kRefused);
  }
  if (targOfs < 0) return Position(kRefused);
  if (targetSize != 0 && targOfs >= targetSize) return Position(kRefused);
  // A pattern must lie whole in a sized target.
  if (targetSize > 0 && int64_t{targOfs} + length > targetSize) return Position(kRefused);
  const Address pattern = targetBlock.data + targOfs;
  if (targetBlock.data != 0 && !BelowTop(pattern, static_cast<uint64_t>(length))) {
    return Position(kRefused);
  }

  const View block = call.ViewOf(self);
  return Scan(
      call, block, srcOfs, maxBytes, targetBlock.data != 0, length,
      [&](int64_t k) { return call.Read(pattern + k); },
      [&] { call.Touch(pattern, static_cast<uint64_t>(length)); });
}

}  // namespace zkt_model

// What every group of MemoryBlock members shares: the view of a block, the
// encodings of the Strings they make, and the reading of host-language
// Booleans. How each group turns an offset and a count into bytes is in
// ranges.h.
#pragma once

#include "host/host_api.h"
#include "kernels/byte_order.h"
#include "platform/libc.h"

// A block as the host reports it. A size of 0 or less marks an open-ended
// block, usually one over outside memory; each group's range rule says how
// it treats one.
struct BlockView {
  uint8_t* data;
  int32_t size;

  bool IsSized() const { return size > 0; }
};

// The block's data address as the host reports it, maybe null.
inline uint8_t* BlockData(HostObject block) {
  return static_cast<uint8_t*>(HostApi::memoryBlockGetPtr(block));
}

// Asks the host for the block's size, then its data address. A nil block is
// never handed to the host: it reads as no data and size 0. Inline, as every
// member takes a view: a short call then reaches the services with no call
// of its own between.
inline BlockView ViewBlock(HostObject block) {
  if (block == nullptr) return BlockView{nullptr, 0};
  const int32_t size = HostApi::memoryBlockGetSize(block);
  return BlockView{BlockData(block), size};
}

// The views of the two blocks a call works on, asked for in the order given.
// A block named twice is asked about once, as every block of a call is: the
// second view is then the first.
struct BlockViews {
  BlockView first;
  BlockView second;
};
// The view of `block` in a call that viewed `viewed` as `view` before: that
// view itself when the two are one block, which is asked about no more.
inline BlockView ViewBlockAfter(HostObject block, HostObject viewed, const BlockView& view) {
  return block == viewed ? view : ViewBlock(block);
}
inline BlockViews ViewBlocks(HostObject first, HostObject second) {
  const BlockView firstView = ViewBlock(first);
  return BlockViews{firstView, ViewBlockAfter(second, first, firstView)};
}

// A block the host is asked about only when a rule wants to know, so that a
// rule which refuses on its arguments alone asks nothing, and a field which
// does not fit leaves the data unasked for. Each rule asks for the size and
// the data address once at most. A nil block is never handed to the host: it
// has size 0 and no data.
class DeferredBlockView {
 public:
  explicit DeferredBlockView(HostObject block) : block_(block) {}

  // Each asks the host now.
  int32_t Size() const { return block_ != nullptr ? HostApi::memoryBlockGetSize(block_) : 0; }
  uint8_t* Data() const { return block_ != nullptr ? BlockData(block_) : nullptr; }
  // The size, then the data address, as ViewBlock asks for them.
  BlockView View() const { return ViewBlock(block_); }
  // The same, in a call that viewed `viewed` as `view` before: that view
  // itself when both name one block (ViewBlockAfter).
  BlockView ViewAfter(const DeferredBlockView& viewed, const BlockView& view) const {
    return ViewBlockAfter(block_, viewed.block_, view);
  }

 private:
  HostObject block_;
};

// Text-encoding codes for REALSetStringEncoding and REALConvertString.
constexpr uint32_t TextEncodingMacRoman = 0;
constexpr uint32_t TextEncodingASCII = 0x0600;
constexpr uint32_t TextEncodingUnknown = 0xFFFF;

// A new host String holding a copy of `length` bytes, tagged with `encoding`;
// nil for a length of 0 or a host that cannot make the String.
HostString BuildHostString(const void* bytes, int32_t length, uint32_t encoding);

// A host-language Boolean argument is True when its low 8 bits are nonzero.
inline bool IsTrue(uint32_t booleanWord) { return (booleanWord & 0xFF) != 0; }

// A host-language `LittleEndian as boolean` argument: True picks little-endian.
inline kernels::ByteOrder ByteOrderOf(uint32_t littleEndianWord) {
  return IsTrue(littleEndianWord) ? kernels::ByteOrder::LittleEndian
                                  : kernels::ByteOrder::BigEndian;
}

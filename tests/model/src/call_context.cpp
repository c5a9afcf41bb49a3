/*
 * Applies a call's steps to the modelled world and records the effects on host objects in the
 * outcome. Services that make an object check first that the host has them, then count the call
 * down, and only then build the object and pass it to Made, which registers and notes it. A
 * lacking service therefore uses up no countdown. For ranges, ViewOf supplies the view that
 * CutAtEnd trims, and the result goes through Touch before bytes are read or written.
 */
#include "call_context.h"

#include <stdexcept>

namespace zkt_model {

// With size 10, offset 6, count 8 and bytesNeeded 1, 4 bytes are left, so the range is the 4 bytes
// from data + 6.
std::optional<Range> CutAtEnd(const View& block, int32_t offset, int64_t count,
                              int64_t bytesNeeded) {
  if (offset < 0) return std::nullopt;
  if (block.IsSized()) {
    // Negative when the offset lies past the end; an offset equal to the size leaves 0, which
    // passes only if bytesNeeded is 0 or less.
    const int64_t left = int64_t{block.size} - offset;
    if (left < bytesNeeded) return std::nullopt;
    if (count > left) count = left;
  }
  if (block.data == 0) return std::nullopt;
  // The sum is 64 bits wide and does not wrap: data 0xFFFFFFF0 with offset 0x20 gives 0x100000010,
  // which BelowTop refuses.
  const Address start = block.data + offset;
  if (!BelowTop(start, static_cast<uint64_t>(count))) return std::nullopt;
  return Range{start, static_cast<uint64_t>(count)};
}

// --- Memory

void CallContext::Touch(Address start, uint64_t count) {
  if (world_.memory.Holds(start, count)) return;
  // Needs no upper bound, since a refused range has an unowned byte; the lowest one is reported.
  for (Address address = start;; ++address) {
    if (!world_.memory.Holds(address, 1)) throw UnownedMemory{address};
  }
}

std::vector<uint8_t> CallContext::ReadBytes(Address start, uint64_t count) {
  std::vector<uint8_t> bytes;
  for (uint64_t i = 0; i < count; ++i) bytes.push_back(Read(start + i));
  return bytes;
}

uint32_t CallContext::ReadWord(Address address) {
  uint32_t word = 0;
  // Starts at the highest address, so bytes 78 56 34 12 become 0x12345678.
  for (int i = 3; i >= 0; --i) word = word << 8 | Read(address + i);
  return word;
}

void CallContext::WriteWord(Address address, uint32_t word) {
  for (int i = 0; i < 4; ++i) Write(address + i, static_cast<uint8_t>(word >> 8 * i));
}

// --- Services. What each does beyond what the plugin relies on (a size of 0
// for a block from PtrToMemoryBlock, nil for a negative size, how a record
// is filled) is the host's, as the harness's host behaves.

int32_t CallContext::SizeOf(ObjectId block) {
  // A size of 0 makes the view open-ended, so CutAtEnd then checks no block end.
  if (Lacks(Service::memoryBlockGetSize)) return 0;
  return world_.Get(block).block.reportedSize;
}

Address CallContext::DataOf(ObjectId block) {
  if (Lacks(Service::memoryBlockGetPtr)) return 0;
  return world_.Get(block).block.data;
}

View CallContext::ViewOf(ObjectId block) {
  if (block == 0) return View{0, 0};
  // Braces evaluate left to right and data is the first member, so calling both inside them would
  // ask for data first.
  const int32_t size = SizeOf(block);
  return View{DataOf(block), size};
}

ObjectId CallContext::Made(Object object) {
  const ObjectKind kind = object.kind;
  const ObjectId made = world_.Make(std::move(object));
  Note({Effect::Kind::Made, made, kind});
  return made;
}

ObjectId CallContext::NewMemoryBlock(int32_t size) {
  if (Lacks(Service::newMemoryBlock)) return 0;
  // The countdown stands first so that a call with a negative size is counted too.
  if (world_.host.newMemoryBlock.CountsDownToFailure() || size < 0) return 0;
  Object block;
  block.kind = ObjectKind::Block;
  block.block.reportedSize = size;
  if (!world_.host.newBlocksHaveNoData) block.block.data = world_.UnplacedRegion(size);
  return Made(std::move(block));
}

ObjectId CallContext::BuildString(const std::vector<uint8_t>& bytes) {
  if (Lacks(Service::REALBuildString)) return 0;
  if (world_.host.buildString.CountsDownToFailure()) return 0;
  Object string;
  string.kind = ObjectKind::String;
  // The length matches the text, which TextOf insists on.
  string.string = {bytes, static_cast<int32_t>(bytes.size()), true, world_.host.untaggedEncoding};
  return Made(std::move(string));
}

void CallContext::SetStringEncoding(ObjectId string, uint32_t encoding) {
  if (Lacks(Service::REALSetStringEncoding)) return;
  world_.Get(string).string.encoding = encoding;
  Note({Effect::Kind::Tagged, string, ObjectKind::String, encoding});
}

ObjectId CallContext::ConvertString(ObjectId string, uint32_t encoding) {
  if (Lacks(Service::REALConvertString)) return 0;
  if (world_.host.convertString.CountsDownToFailure()) return 0;
  // A nullopt answer makes no object and notes no effect, yet the call has been counted.
  std::optional<std::vector<uint8_t>> text = oracle_.ConvertedText(string, encoding);
  if (!text) return 0;
  Object converted;
  converted.kind = ObjectKind::String;
  converted.string = {*text, static_cast<int32_t>(text->size()), true, encoding};
  return Made(std::move(converted));
}

void CallContext::UnlockString(ObjectId string) {
  if (Lacks(Service::REALUnlockString)) return;
  Note({Effect::Kind::Released, string, ObjectKind::String});
  world_.Release(string);
}

void CallContext::UnlockObject(ObjectId object) {
  if (Lacks(Service::REALUnlockObject)) return;
  // Noted before the release, because the kind is looked up in an object that may be gone
  // afterwards.
  Note({Effect::Kind::Released, object, world_.Get(object).kind});
  world_.Release(object);
}

ObjectId CallContext::PtrToMemoryBlock(Address address) {
  if (Lacks(Service::PtrToMemoryBlock)) return 0;
  if (world_.host.ptrToMemoryBlock.CountsDownToFailure()) return 0;
  Object block;
  block.kind = ObjectKind::Block;
  // No region is added: the block only refers to bytes already at that address.
  block.block = {address, 0};
  return Made(std::move(block));
}

ObjectId CallContext::FolderItemFromFSSpec(Address record) {
  if (Lacks(Service::FolderItemFromFSSpec)) return 0;
  if (world_.host.folderItemFromFSSpec.CountsDownToFailure()) return 0;
  // The host reads the record, which the member declared touched.
  std::array<uint8_t, 70> bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Read(record + i);
  Object item;
  item.kind = ObjectKind::FolderItem;
  item.folderItem.madeFrom = bytes;
  return Made(std::move(item));
}

void CallContext::FSSpecFromFolderItem(Address record, ObjectId folderItem) {
  if (Lacks(Service::REALFSSpecFromFolderItem)) return;
  // Noted before the oracle answers, so the effect stands even when nothing is written.
  Note({Effect::Kind::FilledFSSpec, folderItem, ObjectKind::FolderItem, 0, record});
  const std::optional<std::array<uint8_t, 70>> filled = oracle_.FSSpecRecord(folderItem);
  if (!filled) return;
  for (size_t i = 0; i < filled->size(); ++i) Write(record + i, (*filled)[i]);
}

std::vector<uint8_t> CallContext::TextOf(ObjectId string) {
  if (string == 0) return {};
  const String& record = world_.Get(string).string;
  if (!record.hasBuffer || record.length <= 0) return {};
  // The length is positive here, so the cast keeps its value; a length of 3 over 5 bytes of text
  // is accepted and yields the first 3.
  if (static_cast<size_t>(record.length) > record.text.size()) {
    throw std::logic_error("a String's length word passes its text");
  }
  return std::vector<uint8_t>(record.text.begin(), record.text.begin() + record.length);
}

ObjectId CallContext::BuildHostString(const std::vector<uint8_t>& bytes, uint32_t encoding) {
  // Returns before BuildString, so an empty text uses up no countdown.
  if (bytes.empty()) return 0;
  const ObjectId string = BuildString(bytes);
  if (string != 0) SetStringEncoding(string, encoding);
  return string;
}

}  // namespace zkt_model

/*
 * Reads a 32-bit x86 Mach-O object file and turns its relocations into references: which field
 * refers, in which form, and to which object address or import. The Object constructor checks the
 * header and walks the load commands, reading sections and symbols as it meets them. Only then
 * does it read each section's relocations, because these name sections and symbols by number.
 * Reads go through FileBytes, which checks bounds, and anything malformed or not handled throws
 * UnreadableObject. The object keeps only a view of the file, so the caller's bytes must outlive
 * it.
 */
#include "macho/link_check_object.h"

#include <stdio.h>

#include <algorithm>
#include <string_view>

namespace macho::check {

namespace {

// The format's numbers, as its reference gives them (mach-o/loader.h,
// nlist.h, reloc.h).
constexpr uint32_t kMagic32 = 0xFEEDFACE;  // MH_MAGIC, in the file's own little-endian order
constexpr uint32_t kCpuTypeX86 = 7;        // CPU_TYPE_X86
constexpr uint32_t kObjectFileType = 1;    // MH_OBJECT
constexpr uint32_t kSegmentCommand = 0x1;  // LC_SEGMENT
constexpr uint32_t kSymtabCommand = 0x2;   // LC_SYMTAB

// Sizes of the 32-bit structures, and offsets of the fields read.
constexpr uint32_t kHeaderSize = 28;  // mach_header
constexpr uint32_t kLoadCommandSize = 8;
constexpr uint32_t kSegmentCommandSize = 56;  // segment_command, before its sections
constexpr uint32_t kSectionCountAt = 48;
constexpr uint32_t kSectionSize = 68;  // section
constexpr uint32_t kSymtabCommandSize = 24;
constexpr uint32_t kSymbolSize = 12;  // nlist
constexpr uint32_t kRelocationSize = 8;

constexpr uint32_t kTypeRegular = 0x0;        // S_REGULAR
constexpr uint32_t kTypeZeroFill = 0x1;       // S_ZEROFILL
constexpr uint32_t kTypeCStrings = 0x2;       // S_CSTRING_LITERALS
constexpr uint32_t kType4ByteLiterals = 0x3;  // S_4BYTE_LITERALS
constexpr uint32_t kType8ByteLiterals = 0x4;  // S_8BYTE_LITERALS
constexpr uint32_t kType16ByteLiterals = 0xE;
constexpr uint32_t kPureInstructions = 0x80000000;  // S_ATTR_PURE_INSTRUCTIONS
constexpr uint32_t kSomeInstructions = 0x00000400;  // S_ATTR_SOME_INSTRUCTIONS

constexpr uint8_t kSymbolDebugBits = 0xE0;  // N_STAB
// Leaves out the bits that mark a symbol external (0x01) or private external (0x10), so these do
// not affect its kind.
constexpr uint8_t kSymbolKindBits = 0x0E;   // N_TYPE
constexpr uint8_t kSymbolUndefined = 0x0;   // N_UNDF
constexpr uint8_t kSymbolInSection = 0xE;   // N_SECT

constexpr uint32_t kScatteredBit = 0x80000000;   // R_SCATTERED
constexpr uint32_t kNoSection = 0;               // R_ABS
constexpr uint32_t kFourByteLength = 2;          // r_length, log2 of the field's size
constexpr uint32_t kVanilla = 0;                 // GENERIC_RELOC_VANILLA
constexpr uint32_t kPair = 1;                    // GENERIC_RELOC_PAIR
constexpr uint32_t kSectionDifference = 2;       // GENERIC_RELOC_SECTDIFF
constexpr uint32_t kLocalSectionDifference = 4;  // GENERIC_RELOC_LOCAL_SECTDIFF

std::string HexOf(uint32_t value) {
  // Room for "0x", eight digits and the terminating NUL.
  char text[11];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Subtracts instead of adding, so a huge offset or size cannot wrap past the test. Offset 8 and
// size 5 do not fit a limit of 12, as 5 > 12 - 8; an empty range right at the limit does.
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

// The file, read a little-endian field at a time; a field that is not all in
// the file is refused, naming what it belongs to.
class FileBytes {
 public:
  explicit FileBytes(std::span<const uint8_t> file) : file_(file) {}

  void ExpectHeld(uint64_t offset, uint64_t size, std::string_view what) const {
    if (!Fits(offset, size, file_.size()))
      throw UnreadableObject("truncated: the file ends inside " + std::string(what));
  }
  uint8_t Byte(uint64_t offset, std::string_view what) const {
    ExpectHeld(offset, 1, what);
    return file_[offset];
  }
  uint32_t Word(uint64_t offset, std::string_view what) const {
    ExpectHeld(offset, 4, what);
    // Each byte is widened to uint32_t before the shift, as it would otherwise be promoted to a
    // signed int, which a byte of 0x80 or more shifted by 24 overflows. The bytes 78 56 34 12 give
    // 0x12345678.
    return uint32_t{file_[offset]} | uint32_t{file_[offset + 1]} << 8 |
           uint32_t{file_[offset + 2]} << 16 | uint32_t{file_[offset + 3]} << 24;
  }
  // The name of `whose` at `offset`: up to its first NUL, which must come
  // within `limit` bytes unless `limit` is the width of a field it may fill.
  std::string Name(uint64_t offset, uint64_t limit, bool padded, const std::string& whose) const {
    // `padded` marks a fixed-width field that a name may fill completely, with no NUL; the 16-byte
    // segment and section names are read that way. In the string table a missing NUL is refused
    // instead.
    if (!Fits(offset, limit, file_.size()))
      throw UnreadableObject("truncated: the file ends inside " + whose + "'s name");
    const auto field = file_.subspan(offset, limit);
    const auto end = std::find(field.begin(), field.end(), 0);
    if (end == field.end() && !padded)
      throw UnreadableObject(whose + "'s name runs past the end of the string table");
    // The names are put in refusals and faults, which stay one line only if
    // no name holds a control character.
    if (std::any_of(field.begin(), end, [](uint8_t c) { return c < 0x20 || c == 0x7F; }))
      throw UnreadableObject(whose + " has a name with a control character");
    return std::string(field.begin(), end);
  }

 private:
  std::span<const uint8_t> file_;
};

// One relocation entry's fields, of either layout.
struct Entry {
  // Decides which of the later fields mean anything: `external` and `number` are zeroed in a
  // scattered entry, `scatteredValue` in a plain one.
  bool scattered;
  uint32_t address;  // of the field, from its section's start
  uint32_t type;
  bool pcRelative;
  uint32_t length;
  bool external;            // plain: `number` is a symbol's index, not a section's number
  uint32_t number;          // plain: the symbol's index or the section's number (from 1)
  uint32_t scatteredValue;  // scattered: the address the relocation names
};

Entry EntryAt(const FileBytes& file, uint64_t at) {
  const uint32_t first = file.Word(at, "a relocation entry");
  const uint32_t second = file.Word(at + 4, "a relocation entry");
  // The top bit of the first word selects the layout. A first word of 0xA2000010 is scattered,
  // with address 0x10, type 2 and length 2.
  if ((first & kScatteredBit) != 0) {
    // r_address:24, r_type:4, r_length:2, r_pcrel:1, r_scattered:1; r_value
    return {true,
            first & 0xFFFFFF,
            (first >> 24) & 0xF,
            ((first >> 30) & 1) != 0,
            (first >> 28) & 3,
            false,
            0,
            second};
  }
  // r_address; r_symbolnum:24, r_pcrel:1, r_length:2, r_extern:1, r_type:4
  return {false,
          first,
          second >> 28,
          ((second >> 24) & 1) != 0,
          (second >> 25) & 3,
          ((second >> 27) & 1) != 0,
          second & 0xFFFFFF,
          0};
}

const char* KindOf(const Entry& entry) {
  if (entry.type == kSectionDifference) return "SECTDIFF";
  if (entry.type == kLocalSectionDifference) return "LOCAL_SECTDIFF";
  // Also reached for types that are not handled, as the label is made before the type is checked.
  // Such an entry is refused before its reference is kept, so the label never shows.
  return entry.pcRelative ? "VANILLA (pc-relative)" : "VANILLA";
}

}  // namespace

bool Section::IsZeroFill() const { return type == kTypeZeroFill; }
bool Section::HoldsCStrings() const { return type == kTypeCStrings; }

// Zero means the section has no fixed-size elements. That includes C strings, whose ends have to
// be found by their NULs.
uint32_t Section::LiteralSize() const {
  switch (type) {
    case kType4ByteLiterals:
      return 4;
    case kType8ByteLiterals:
      return 8;
    case kType16ByteLiterals:
      return 16;
    default:
      return 0;
  }
}

check::Contents Section::Contents() const {
  // The order of the tests matters: literals are recognised by type wherever they are, and code
  // has to be ruled out before the segment test, or regular sections of instructions in __TEXT
  // would pass for constants.
  if (HoldsCStrings() || LiteralSize() != 0) return Contents::Literals;
  if (holdsCode) return Contents::Code;
  // Zero-fill is not the regular type, so it counts as data in any segment.
  return segmentName == "__TEXT" && type == kTypeRegular ? Contents::Constants : Contents::Data;
}

bool Symbol::IsDefinedInSection() const {
  // Any debugging bit rules the symbol out, since the other bits then have a different meaning. An
  // external defined symbol of type 0x0F passes: 0x0F & 0xE0 is 0 and 0x0F & 0x0E is 0x0E.
  return (type & kSymbolDebugBits) == 0 && (type & kSymbolKindBits) == kSymbolInSection;
}
bool Symbol::IsUndefined() const {
  return (type & kSymbolDebugBits) == 0 && (type & kSymbolKindBits) == kSymbolUndefined;
}

Object::Object(std::span<const uint8_t> file) : file_(file) {
  const FileBytes bytes(file);
  bytes.ExpectHeld(0, kHeaderSize, "the header");
  if (bytes.Word(0, "the header") != kMagic32)
    throw UnreadableObject("not a 32-bit Mach-O file of this byte order");
  if (const uint32_t cpu = bytes.Word(4, "the header"); cpu != kCpuTypeX86)
    throw UnreadableObject("not for 32-bit x86: its CPU type is " + std::to_string(cpu));
  if (const uint32_t type = bytes.Word(12, "the header"); type != kObjectFileType)
    throw UnreadableObject("not an object file: its file type is " + std::to_string(type));
  const uint32_t commandCount = bytes.Word(16, "the header");
  // Computed in 64 bits, so that a huge command size cannot wrap round to a small end.
  const uint64_t commandsEnd = uint64_t{kHeaderSize} + bytes.Word(20, "the header");
  bytes.ExpectHeld(kHeaderSize, commandsEnd - kHeaderSize, "the load commands");

  bool segmentRead = false, symbolsRead = false;
  uint64_t at = kHeaderSize;
  for (uint32_t i = 0; i < commandCount; ++i) {
    const std::string which = "load command " + std::to_string(i);
    if (!Fits(at, kLoadCommandSize, commandsEnd))
      throw UnreadableObject(which + " lies past the load commands' end");
    const uint32_t command = bytes.Word(at, which);
    const uint32_t size = bytes.Word(at + 4, which);
    // The lower bound also keeps the loop moving: a size of 0 would leave `at` on the same
    // command.
    if (size < kLoadCommandSize || !Fits(at, size, commandsEnd))
      throw UnreadableObject(which + " has a size of " + std::to_string(size) +
                             ", which does not fit the load commands");
    if (command == kSegmentCommand) {
      if (segmentRead) throw UnreadableObject("has a second segment, which an object does not");
      ReadSections(at, size);
      segmentRead = true;
    } else if (command == kSymtabCommand) {
      if (symbolsRead) throw UnreadableObject("has a second symbol table");
      ReadSymbols(at, size);
      symbolsRead = true;
    }
    at += size;
  }
  // Required even if no relocation names a symbol. A missing segment is accepted and leaves an
  // object with no sections and no references.
  if (!symbolsRead) throw UnreadableObject("has no symbol table");
  // Waits until the loop is done because the commands may come in either order, and a relocation
  // can name any section or symbol.
  for (uint32_t i = 0; i < sections_.size(); ++i) ReadReferences(i);
}

void Object::ReadSections(uint64_t command, uint32_t commandSize) {
  const FileBytes bytes(file_);
  const uint32_t count = bytes.Word(command + kSectionCountAt, "LC_SEGMENT");
  // An exact match, so two sections need 56 + 2 * 68 = 192 bytes. As the caller has already fitted
  // the command's size within the load commands, this also bounds every section header read below.
  // The product is taken in 64 bits so that a huge count cannot wrap to a matching size.
  if (commandSize != kSegmentCommandSize + uint64_t{count} * kSectionSize)
    throw UnreadableObject("LC_SEGMENT's size does not match its " + std::to_string(count) +
                           " sections");
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = command + kSegmentCommandSize + uint64_t{i} * kSectionSize;
    const std::string which = "section " + std::to_string(i);
    const uint32_t flags = bytes.Word(at + 56, which);
    Section section{bytes.Name(at + 16, 16, true, which + "'s segment"),
                    bytes.Name(at, 16, true, which),
                    bytes.Word(at + 32, which),
                    bytes.Word(at + 36, which),
                    bytes.Word(at + 40, which),
                    flags & 0xFF,
                    (flags & (kPureInstructions | kSomeInstructions)) != 0};
    const std::string named = which + " (" + section.segmentName + "," + section.name + ")";
    // A section may end exactly at 2^32 but not beyond, so the address of any byte inside it fits
    // in 32 bits.
    if (!Fits(section.address, section.size, uint64_t{1} << 32))
      throw UnreadableObject(named + " ends past the top of the address space");
    // Zero-fill sections have no bytes in the file, so their offset is not checked. For the
    // others, this is the check that Bytes and ReadReferences rely on.
    if (!section.IsZeroFill()) bytes.ExpectHeld(section.fileOffset, section.size, named);
    // Leaves regular, zero-fill and the four literal types. Other types are refused here, so
    // Contents never has to classify them.
    if (section.type != kTypeRegular && !section.IsZeroFill() &&
        section.Contents() != Contents::Literals)
      throw UnreadableObject(named + " is of type " + std::to_string(section.type) +
                             ", which the check does not handle");
    sections_.push_back(std::move(section));
    // Kept in step with sections_, one table for each section at the same index, for
    // ReadReferences to read later.
    relocationTables_.push_back({bytes.Word(at + 48, which), bytes.Word(at + 52, which)});
  }
}

void Object::ReadSymbols(uint64_t command, uint32_t commandSize) {
  const FileBytes bytes(file_);
  if (commandSize < kSymtabCommandSize) throw UnreadableObject("LC_SYMTAB is too short");
  const uint32_t symbolsAt = bytes.Word(command + 8, "LC_SYMTAB");
  const uint32_t count = bytes.Word(command + 12, "LC_SYMTAB");
  const uint32_t stringsAt = bytes.Word(command + 16, "LC_SYMTAB");
  const uint32_t stringsSize = bytes.Word(command + 20, "LC_SYMTAB");
  bytes.ExpectHeld(symbolsAt, uint64_t{count} * kSymbolSize, "the symbol table");
  bytes.ExpectHeld(stringsAt, stringsSize, "the string table");
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = symbolsAt + uint64_t{i} * kSymbolSize;
    const std::string which = "symbol " + std::to_string(i);
    const uint32_t nameAt = bytes.Word(at, which);
    // Keeps the length passed to Name below from wrapping, and at least 1. With an empty string
    // table, any symbol at all is refused.
    if (nameAt >= stringsSize)
      throw UnreadableObject(which + "'s name lies outside the string table");
    symbols_.push_back(
        {bytes.Name(uint64_t{stringsAt} + nameAt, stringsSize - nameAt, false, which),
         bytes.Byte(at + 4, which), bytes.Byte(at + 5, which), bytes.Word(at + 8, which)});
  }
}

// Makes one reference from each relocation, or from each pair of entries for a difference. The
// field's content is read from the object and combined with what the entry names to give the
// target's address.
void Object::ReadReferences(uint32_t index) {
  const FileBytes bytes(file_);
  const Section& section = sections_[index];
  const RelocationTable table = relocationTables_[index];
  bytes.ExpectHeld(table.offset, uint64_t{table.count} * kRelocationSize,
                   SectionName(index) + "'s relocations");
  const auto entryAt = [&](uint32_t i) {
    return EntryAt(bytes, table.offset + uint64_t{i} * kRelocationSize);
  };
  for (uint32_t i = 0; i < table.count; ++i) {
    const Entry entry = entryAt(i);
    // Made only for a refusal: the object has thousands of relocations.
    const auto place = [&] { return RelocationPlace(index, entry.address); };
    // The field must be four bytes wide, lie wholly in its section and have bytes in the file,
    // since its content is read next.
    if (section.IsZeroFill() || entry.length != kFourByteLength ||
        !Fits(entry.address, 4, section.size)) {
      throw UnreadableObject(place() + " is not of a 4-byte field of its section");
    }
    const uint32_t field = section.address + entry.address;
    const uint32_t content =
        bytes.Word(section.fileOffset + uint64_t{entry.address}, "a relocated field");
    // Starts as an absolute reference whose target is the content itself, which already is the
    // address when the entry names a section. The branches below adjust the form, target and
    // section.
    Reference reference{index, field,        ReferenceForm::Absolute, content, Reference::kNone, 0,
                        {},    KindOf(entry)};
    if (entry.type == kSectionDifference || entry.type == kLocalSectionDifference) {
      // The last entry of a table has no successor, so it is refused here before the index moves
      // past the table's end.
      if (!entry.scattered || entry.pcRelative || i + 1 == table.count)
        throw UnreadableObject(place() + " is a difference that is not scattered and paired");
      // Steps over the PAIR, so the loop does not meet it as an entry of its own.
      const Entry pair = entryAt(++i);
      if (!pair.scattered || pair.type != kPair)
        throw UnreadableObject(place() + " is a difference not followed by its PAIR");
      // The field holds the target's distance from the base the PAIR names.
      reference.form = ReferenceForm::Difference;
      reference.base = pair.scatteredValue;
      // With the base at 0x105, a content of 0x13B gives the target 0x240.
      reference.target = content + pair.scatteredValue;
      // Taken from the address the entry names and not from the computed target, which an added
      // offset may have carried out of the section.
      reference.targetSection = SectionAt(entry.scatteredValue);
    } else if (entry.type == kVanilla) {
      if (entry.pcRelative) {
        // A displacement counts from the field's end, the next instruction.
        reference.form = ReferenceForm::PcRelative;
        // A field at 0x20 holding 0xFFFFFFDC gives 0x24 - 0x24 = 0. For an import that is the
        // offset from the symbol, so this is a plain call to it.
        reference.target = field + 4 + content;
      }
      if (entry.scattered) {
        reference.targetSection = SectionAt(entry.scatteredValue);
      } else if (entry.external) {
        ReferToSymbol(reference, entry.number);
      } else {
        if (entry.number == kNoSection || entry.number > sections_.size())
          throw UnreadableObject(place() + " names no section");
        // Section numbers start at 1, and indexes into sections_ at 0.
        reference.targetSection = entry.number - 1;
      }
    } else {
      // A PAIR that no difference precedes ends up here too.
      throw UnreadableObject(place() + " is of type " + std::to_string(entry.type) +
                             ", which the check does not handle");
    }
    references_.push_back(std::move(reference));
  }
}

// A relocation that names a symbol: an import by its name, with the field's
// value the offset from it; or a symbol of the object's, from which the
// value counts.
void Object::ReferToSymbol(Reference& reference, uint32_t index) const {
  const auto place = [&] {
    return RelocationPlace(reference.section,
                           reference.field - sections_[reference.section].address);
  };
  if (index >= symbols_.size()) throw UnreadableObject(place() + " names no symbol");
  const Symbol& symbol = symbols_[index];
  if (symbol.IsUndefined()) {
    // The target is left as the offset from the import, and the target section stays kNone; the
    // name alone says what is referred to.
    reference.import = symbol.name;
  } else if (symbol.IsDefinedInSection() && symbol.section >= 1 &&
             symbol.section <= sections_.size()) {
    // For an absolute field holding 4 and a symbol at 0x80, the target becomes 0x84. The section
    // is the symbol's own, even if the offset leads out of it.
    reference.target += symbol.value;
    reference.targetSection = symbol.section - 1u;
  } else {
    // Reached by debugging and absolute symbols, and by those whose section number is out of
    // range.
    throw UnreadableObject(place() + " names symbol " + symbol.name +
                           ", which lies in no section of the object");
  }
}

// A view into the file, not a copy. For zero-fill it is empty although the section's size may not
// be, so a caller cannot index it by that size.
std::span<const uint8_t> Object::Bytes(const Section& section) const {
  if (section.IsZeroFill()) return {};
  return file_.subspan(section.fileOffset, section.size);
}

// Gives the first section that contains the address, or kNone, which callers must test before
// using the result as an index.
uint32_t Object::SectionAt(uint32_t address) const {
  for (uint32_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].Contains(address)) return i;
  }
  return Reference::kNone;
}

std::string Object::RelocationPlace(uint32_t section, uint32_t offset) const {
  return "the relocation at " + SectionName(section) + "+" + HexOf(offset);
}

std::string Object::SectionName(uint32_t index) const {
  return sections_[index].segmentName + "," + sections_[index].name;
}

}  // namespace macho::check

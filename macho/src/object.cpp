/*
 * Reads a 32-bit x86 object file into sections, symbols and references, the last being relocations
 * resolved to a field, a target and the target's section, with addresses counted in the object's
 * own layout. The constructor takes sections and symbols in whichever order their commands come,
 * then checks the symbols' section numbers, and decodes relocations last because they need both.
 * The file is viewed and not copied, so its bytes must outlive the object. Unsupported section or
 * relocation types raise a FormatError.
 */
#include "macho/object.h"

namespace macho {

namespace {

uint32_t Word(std::span<const uint8_t> bytes, uint64_t at, const char* what) {
  return ReadStructure<uint32_t>(bytes, at, what);
}

// The fields of a relocation entry (see RelocationEntry).
struct DecodedEntry {
  bool scattered;
  uint32_t address;        // of the field, from its section's start
  uint32_t symbolOrValue;  // plain: symbolnum; scattered: the address it names
  bool pcRelative;
  // The log2 of the field's width, so 2 stands for four bytes.
  uint32_t length;
  // False for scattered entries, which have no such bit.
  bool isExternal;
  uint32_t type;
};

// The top bit of the address word tells the two layouts apart. A scattered entry spends its whole
// second word on an address, so its other fields are packed into the first word.
DecodedEntry Decode(const RelocationEntry& entry) {
  if ((static_cast<uint32_t>(entry.address) & kRelocationScattered) != 0) {
    return {true,
            ScatteredAddress(entry.address),
            entry.packed,
            ScatteredPcRelative(entry.address),
            ScatteredLength(entry.address),
            false,
            ScatteredType(entry.address)};
  }
  return {false,
          static_cast<uint32_t>(entry.address),
          RelocationSymbolNumber(entry.packed),
          RelocationPcRelative(entry.packed),
          RelocationLength(entry.packed),
          RelocationExternal(entry.packed),
          RelocationType(entry.packed)};
}

// ReadRelocations asks for the name before it checks the type, so "?" can be returned, but the
// entry is then refused and its reference dropped.
const char* KindName(const DecodedEntry& entry) {
  switch (entry.type) {
    case kRelocationGenericVanilla:
      return entry.pcRelative ? "VANILLA (pc-relative)" : "VANILLA";
    case kRelocationGenericSectionDifference:
      return "SECTDIFF";
    case kRelocationGenericLocalSectionDifference:
      return "LOCAL_SECTDIFF";
    default:
      return "?";
  }
}

}  // namespace

ObjectFile::ObjectFile(std::span<const uint8_t> file) : file_(file) {
  bool hasSegment = false, hasSymbols = false;
  // The loop binds to a member of the returned temporary, which keeps the whole temporary alive
  // until the loop ends.
  for (const auto& [command, offset] :
       ReadLoadCommands(file, kFileTypeObject, "an object file").commands) {
    if (command.command == kCommandSegment) {
      // With a single segment, the section numbers in symbols and relocations index sections_
      // directly, less one.
      if (hasSegment) throw FormatError("has more than one segment, which an object file does not");
      ReadSegment(offset, command.size);
      hasSegment = true;
    } else if (command.command == kCommandSymbolTable) {
      if (command.size < sizeof(SymbolTableCommand)) throw FormatError("LC_SYMTAB is too short");
      const auto table = ReadStructure<SymbolTableCommand>(file, offset, "LC_SYMTAB");
      // Both ranges are checked before the subspans below, which do no checking themselves.
      if (!Fits(table.symbolOffset, uint64_t{table.symbolCount} * sizeof(SymbolEntry),
                file.size()) ||
          !Fits(table.stringOffset, table.stringSize, file.size())) {
        throw FormatError("truncated: the symbol table runs past the end of the file");
      }
      symbols_ =
          ReadSymbols(file.subspan(table.symbolOffset, table.symbolCount * sizeof(SymbolEntry)),
                      file.subspan(table.stringOffset, table.stringSize));
      hasSymbols = true;
    }
  }
  if (!hasSymbols) throw FormatError("has no symbol table");
  // Has to wait until the loop is over, as the symbol table may come before the segment. Section
  // numbers start at 1; ruling out 0 and numbers past the end makes the later "section - 1" a
  // valid index.
  for (const Symbol& symbol : symbols_) {
    if (symbol.IsDefinedInSection() &&
        (symbol.entry.section == 0 || symbol.entry.section > sections_.size())) {
      throw FormatError("symbol " + symbol.name + " lies in no section of the object");
    }
  }
  for (uint32_t i = 0; i < sections_.size(); ++i) ReadRelocations(i);
}

void ObjectFile::ReadSegment(size_t offset, uint32_t size) {
  const auto command = ReadStructure<SegmentCommand>(file_, offset, "LC_SEGMENT");
  if (size != sizeof command + uint64_t{command.sectionCount} * sizeof(SectionHeader)) {
    throw FormatError("LC_SEGMENT's size does not match its sections");
  }
  for (uint32_t i = 0; i < command.sectionCount; ++i) {
    const auto header = ReadStructure<SectionHeader>(
        file_, offset + sizeof command + i * sizeof(SectionHeader), "a section header");
    // Errors name the section by its index here, since its own name is what is still being
    // checked.
    const std::string whose = "section " + std::to_string(i);
    // Each section keeps its own segment name, because an object file's one segment holds the
    // sections meant for different segments of the image.
    ObjectSection section{NameField(header.segmentName, whose + "'s segment"),
                          NameField(header.name, whose),
                          header.address,
                          header.size,
                          header.offset,
                          header.alignment,
                          header.flags,
                          header.relocationOffset,
                          header.relocationCount};
    if (section.Type() != kSectionZeroFill &&
        !Fits(section.fileOffset, section.size, file_.size())) {
      throw FormatError("truncated: section " + section.name + " runs past the end of the file");
    }
    if (!Fits(section.address, section.size, uint64_t{1} << 32))
      throw FormatError("section " + section.name + " has a bad address");
    // Only plain data, zero-fill and literal sections pass; other types stop the read instead of
    // being treated as ordinary bytes.
    switch (section.Type()) {
      case kSectionRegular:
      case kSectionZeroFill:
      case kSectionCStringLiterals:
      case kSection4ByteLiterals:
      case kSection8ByteLiterals:
      case kSection16ByteLiterals:
        break;
      default:
        throw FormatError("section " + section.segmentName + "," + section.name + " is of type " +
                          std::to_string(section.Type()) + ", which is not handled");
    }
    sections_.push_back(std::move(section));
  }
}

// Turns each relocation, or each pair of them, into one Reference, in table order. The target is
// computed from the field's stored content, so a reference can point into the middle of a
// constant.
void ObjectFile::ReadRelocations(uint32_t sectionIndex) {
  const ObjectSection& section = sections_[sectionIndex];
  if (!Fits(section.relocationOffset, uint64_t{section.relocationCount} * sizeof(RelocationEntry),
            file_.size())) {
    throw FormatError("truncated: " + SectionName(sectionIndex) +
                      "'s relocations run past the end of the file");
  }
  const auto place = [&](uint32_t at) { return SectionName(sectionIndex) + "+" + Hex(at); };
  for (uint32_t i = 0; i < section.relocationCount; ++i) {
    const auto at = [&](uint32_t index) {
      return section.relocationOffset + uint64_t{index} * sizeof(RelocationEntry);
    };
    const DecodedEntry entry = Decode(ReadStructure<RelocationEntry>(file_, at(i), "a relocation"));
    // Zero-fill sections are refused because the field's content is read from the file next. The
    // bounds test keeps that read inside the section's bytes.
    if (entry.length != kRelocationLength4 || !Fits(entry.address, 4, section.size) ||
        section.Type() == kSectionZeroFill) {
      throw FormatError("the relocation at " + place(entry.address) +
                        " is not of a 4-byte field of its section");
    }
    const uint32_t field = section.address + entry.address;
    const uint32_t content =
        Word(file_, section.fileOffset + uint64_t{entry.address}, "a relocated field");
    Reference reference{sectionIndex,   field, ReferenceForm::Absolute, 0, Reference::kNone, 0, {},
                        KindName(entry)};
    // A difference takes two entries: this one names the target's side and the PAIR after it names
    // the base.
    if (entry.type == kRelocationGenericSectionDifference ||
        entry.type == kRelocationGenericLocalSectionDifference) {
      // The last entry of a section cannot have a PAIR; testing that here keeps the ++i below
      // within the table.
      if (!entry.scattered || entry.pcRelative || i + 1 == section.relocationCount) {
        throw FormatError("the difference at " + place(entry.address) +
                          " is not scattered and paired");
      }
      const DecodedEntry pair =
          Decode(ReadStructure<RelocationEntry>(file_, at(++i), "a relocation"));
      if (!pair.scattered || pair.type != kRelocationGenericPair) {
        throw FormatError("the difference at " + place(entry.address) +
                          " is not followed by its PAIR");
      }
      reference.form = ReferenceForm::Difference;
      reference.base = pair.symbolOrValue;
      // The field holds target minus base, so adding the base gives the target back: content 0x234
      // with base 0x10 means 0x244. The sum wraps at 32 bits, which also makes negative
      // differences come out right.
      reference.target = content + pair.symbolOrValue;
      // The section is looked up from the address the entry names and not from the computed
      // target, which an addend may carry outside that section.
      reference.targetSection = SectionAt(entry.symbolOrValue);
    } else if (entry.type == kRelocationGenericVanilla) {
      // For example, a pc-relative field at 0x20 that holds 0x1C reaches 0x20 + 4 + 0x1C = 0x40.
      reference.form = entry.pcRelative ? ReferenceForm::PcRelative : ReferenceForm::Absolute;
      // A displacement counts from the field's end, the next instruction.
      const uint32_t value = entry.pcRelative ? field + 4 + content : content;
      reference.target = value;
      if (entry.scattered) {
        reference.targetSection = SectionAt(entry.symbolOrValue);
      } else if (entry.isExternal) {
        if (entry.symbolOrValue >= symbols_.size()) {
          throw FormatError("the relocation at " + place(entry.address) + " names no symbol");
        }
        const Symbol& symbol = symbols_[entry.symbolOrValue];
        // An undefined symbol has no address in this object, so the target stays the bare addend
        // and targetSection stays kNone.
        if (symbol.IsUndefined()) {
          reference.import = symbol.name;
        } else if (symbol.IsDefinedInSection()) {
          // Here value is only the addend, in both forms. A pc-relative field at 0x20 without an
          // addend holds -0x24; adding 0x20 + 4 brings it to 0, which leaves the symbol's own
          // address.
          reference.target = symbol.entry.value + value;
          reference.targetSection = symbol.entry.section - 1u;
        } else {
          throw FormatError("the relocation at " + place(entry.address) + " names symbol " +
                            symbol.name + ", which is not handled");
        }
      } else {
        // A plain entry that is not external gives a section number counted from 1. The field
        // already holds the full target, so only the section is left to fill in.
        if (entry.symbolOrValue == kRelocationAbsolute || entry.symbolOrValue > sections_.size()) {
          throw FormatError("the relocation at " + place(entry.address) + " names no section");
        }
        reference.targetSection = entry.symbolOrValue - 1;
      }
    } else {
      throw FormatError("the relocation at " + place(entry.address) + " is of type " +
                        std::to_string(entry.type) + ", which is not handled");
    }
    references_.push_back(std::move(reference));
  }
}

// A zero-fill section returns before its file offset is used, as ReadSegment does not check that
// offset.
std::span<const uint8_t> ObjectFile::Bytes(const ObjectSection& section) const {
  if (section.Type() == kSectionZeroFill) return {};
  return file_.subspan(section.fileOffset, section.size);
}

// Returns the first section that contains the address, or kNone, which callers must test before
// using the result as an index.
uint32_t ObjectFile::SectionAt(uint32_t address) const {
  for (uint32_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].Contains(address)) return i;
  }
  return Reference::kNone;
}

std::string ObjectFile::SectionName(uint32_t index) const {
  return sections_[index].segmentName + "," + sections_[index].name;
}

}  // namespace macho

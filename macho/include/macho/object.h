// Reads a 32-bit x86 Mach-O object file (MH_OBJECT), the linker's input: its
// sections, its symbols and each relocation decoded into the reference it
// makes, so that what the linker made of them can be checked or mended.
// Anything malformed or beyond what is handled throws FormatError.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <vector>

#include "macho/format.h"
#include "macho/image.h"

namespace macho {

// What a section holds, as far as a reference to it is concerned. Code and
// data are laid out as whole atoms (from one symbol to the next), named by
// their symbols; constants and literals may be merged with equal ones, so
// only their bytes say what a reference reaches.
enum class Contents { Code, Data, Constants, Literals };

struct ObjectSection {
  std::string segmentName;
  std::string name;
  uint32_t address;
  uint32_t size;
  uint32_t fileOffset;
  uint32_t alignment;  // log2
  uint32_t flags;
  uint32_t relocationOffset;
  uint32_t relocationCount;

  uint32_t Type() const { return flags & kSectionTypeMask; }
  bool HoldsCode() const {
    return (flags & (kSectionAttributePureInstructions | kSectionAttributeSomeInstructions)) != 0;
  }
  // Literal sections by type; constants: the other sections of __TEXT that hold no code.
  macho::Contents Contents() const {
    if (Type() == kSectionCStringLiterals || Type() == kSection4ByteLiterals ||
        Type() == kSection8ByteLiterals || Type() == kSection16ByteLiterals) {
      return Contents::Literals;
    }
    if (HoldsCode()) return Contents::Code;
    return segmentName == "__TEXT" && Type() == kSectionRegular ? Contents::Constants
                                                                : Contents::Data;
  }
  bool Contains(uint32_t at) const { return at >= address && at - address < size; }
};

// How a relocated field names its target.
enum class ReferenceForm {
  Absolute,    // the field holds the target's address, which slides with the image
  PcRelative,  // the field holds the target's distance from the field's end
  Difference,  // the field holds the target's distance from a base address (a PIC base)
};

// What one relocation of the object refers to, in the object's addresses.
struct Reference {
  uint32_t section;  // index into ObjectFile::Sections() of the section holding the field
  uint32_t field;    // address of the 4-byte field
  ReferenceForm form;
  uint32_t target;         // the address referred to; for an import, the offset from the import
  uint32_t targetSection;  // the section the relocation places the target in (its index), or kNone
  uint32_t base;           // Difference: the address subtracted
  std::string import;      // the undefined symbol referred to, or empty
  const char* kind;        // the relocation's type as the format names it

  static constexpr uint32_t kNone = UINT32_MAX;
};

class ObjectFile {
 public:
  // Checks the header (32-bit x86, MH_OBJECT), its one segment and its
  // sections, and reads its symbols, each one defined in a section of the
  // object's, and relocations.
  explicit ObjectFile(std::span<const uint8_t> file);

  const std::vector<ObjectSection>& Sections() const { return sections_; }
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  const std::vector<Reference>& References() const { return references_; }
  // A section's bytes (none for a zero-fill section).
  std::span<const uint8_t> Bytes(const ObjectSection& section) const;
  // The index of the section that holds `address`, or Reference::kNone.
  uint32_t SectionAt(uint32_t address) const;
  // "__SEGMENT,__section".
  std::string SectionName(uint32_t index) const;

 private:
  void ReadSegment(size_t offset, uint32_t size);
  void ReadRelocations(uint32_t sectionIndex);

  std::span<const uint8_t> file_;
  std::vector<ObjectSection> sections_;
  std::vector<Symbol> symbols_;
  std::vector<Reference> references_;
};

}  // namespace macho

// The link check's own reading of the object file: its sections, its symbols
// and what each relocation refers to, read from the file's bytes with this
// file's code and the format's numbers as written down here. The writer
// reads the object through the format library (macho/object.h); were that
// reading wrong, a check that read the object the same way would agree with
// the writer on it, and pass what the writer got wrong.
//
// Anything it cannot read, or does not handle, is refused with an
// UnreadableObject of one line that names the place.
#pragma once

#include <stdint.h>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace macho::check {

class UnreadableObject : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a section holds, as far as a reference to it is concerned. Code and
// data are laid out as whole atoms (from one symbol to the next), named by
// their symbols; constants and literals may be merged with equal ones, so
// only their bytes say what a reference reaches.
enum class Contents { Code, Data, Constants, Literals };

struct Section {
  std::string segmentName;
  std::string name;
  uint32_t address;
  uint32_t size;
  uint32_t fileOffset;  // of its bytes, which a zero-fill section has none of
  uint32_t type;        // the low byte of its flags
  bool holdsCode;       // marked as holding instructions

  bool IsZeroFill() const;
  bool HoldsCStrings() const;
  // 4, 8 or 16 for a section of literals of that size; 0 for any other.
  uint32_t LiteralSize() const;
  // Literals by type; constants: the other sections of __TEXT that hold no code.
  check::Contents Contents() const;
  bool Contains(uint32_t at) const { return at >= address && at - address < size; }
};

struct Symbol {
  std::string name;
  uint8_t type;     // n_type
  uint8_t section;  // n_sect: from 1, for a symbol defined in a section
  uint32_t value;   // n_value: a defined symbol's address

  bool IsDefinedInSection() const;
  bool IsUndefined() const;
};

// How a relocated field names its target.
enum class ReferenceForm {
  Absolute,    // the field holds the target's address, which slides with the image
  PcRelative,  // the field holds the target's distance from the field's end
  Difference,  // the field holds the target's distance from a base address (a PIC base)
};

// What one relocation of the object refers to, in the object's addresses.
struct Reference {
  uint32_t section;  // index into Object::Sections() of the section holding the field
  uint32_t field;    // address of the 4-byte field
  ReferenceForm form;
  uint32_t target;         // the address referred to; for an import, the offset from the import
  uint32_t targetSection;  // the section the relocation places the target in (its index), or kNone
  uint32_t base;           // Difference: the address subtracted
  std::string import;      // the undefined symbol referred to, or empty
  const char* kind;        // the relocation's type as the format names it

  static constexpr uint32_t kNone = UINT32_MAX;
};

class Object {
 public:
  // A 32-bit x86 object file (MH_OBJECT) with one segment and a symbol
  // table, each relocation of a 4-byte field inside its section.
  explicit Object(std::span<const uint8_t> file);

  const std::vector<Section>& Sections() const { return sections_; }
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  const std::vector<Reference>& References() const { return references_; }
  // A section's bytes (none for a zero-fill section).
  std::span<const uint8_t> Bytes(const Section& section) const;
  // The index of the section that holds `address`, or Reference::kNone.
  uint32_t SectionAt(uint32_t address) const;
  // "__SEGMENT,__section".
  std::string SectionName(uint32_t index) const;

 private:
  // Where a section's relocation entries are, and how many.
  struct RelocationTable {
    uint32_t offset;
    uint32_t count;
  };

  void ReadSections(uint64_t command, uint32_t commandSize);
  void ReadSymbols(uint64_t command, uint32_t commandSize);
  void ReadReferences(uint32_t section);
  void ReferToSymbol(Reference& reference, uint32_t symbol) const;
  // "the relocation at __SEGMENT,__section+0x1c", for a refusal.
  std::string RelocationPlace(uint32_t section, uint32_t offset) const;

  std::span<const uint8_t> file_;
  std::vector<Section> sections_;
  std::vector<RelocationTable> relocationTables_;  // by section
  std::vector<Symbol> symbols_;
  std::vector<Reference> references_;
};

}  // namespace macho::check

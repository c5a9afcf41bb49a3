// The bundle writer's steps and what each decides, in the order they run:
//   Read      takes the object's sections, symbols and references, refusing
//             what is not handled, and names the imports;
//   LayOut    places the object's sections, the stubs and the pointers in
//             output sections and segments, and builds the symbol table;
//   Relocate  rewrites every relocated field for where its section went and
//             notes each absolute address as a local relocation; then
//             LayOutLinkEdit gives __LINKEDIT's tables their offsets;
//   Write     writes the header, each load command, the sections and
//             __LINKEDIT, then stamps LC_UUID with the bytes' digest.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "macho/bundle_writer.h"
#include "macho/object.h"

namespace macho::writer {

struct OutputSection {
  std::string segment, name;
  uint32_t flags = 0;
  uint32_t alignment = 0;  // log2
  uint32_t address = 0, size = 0, fileOffset = 0;
  uint32_t reserved1 = 0, reserved2 = 0;
  uint32_t number = 0;  // from 1, over all segments, as symbols and relocations count sections
  std::vector<uint8_t> bytes;  // none for a zero-fill section

  bool IsZeroFill() const { return (flags & kSectionTypeMask) == kSectionZeroFill; }
};

struct OutputSegment {
  std::string name;
  uint32_t address = 0, memorySize = 0, fileOffset = 0, fileSize = 0;
  uint32_t maxProtection = 0, initialProtection = 0;
  std::vector<size_t> sections;  // indices into Writer::sections_
};

// Where an object section went: its output section and its offset there.
struct Placement {
  size_t output;
  uint32_t offset;
};

struct Import {
  std::string name;
  uint32_t libraryOrdinal;
  uint32_t symbolIndex = 0;  // in the image's symbol table
  bool called = false;       // so given a stub and a pointer
  uint32_t stub = 0;         // the index of its stub and pointer, once called
};

struct LocalRelocation {
  uint32_t address;  // from the first segment's, as the loader counts it
  uint32_t section;  // the number of the section its target lies in
};

struct TableRange {
  uint32_t offset = 0, size = 0;
};

class LoadCommand;

class Writer {
 public:
  Writer(std::span<const uint8_t> object, const BundleOptions& options);
  ~Writer();
  std::vector<uint8_t> Run();

  // What the load commands read once the layout is done.
  const std::vector<OutputSegment>& Segments() const { return segments_; }
  const std::vector<OutputSection>& Sections() const { return sections_; }
  uint32_t LocalSymbolCount() const { return static_cast<uint32_t>(localSymbols_.size()); }
  uint32_t ImportCount() const { return static_cast<uint32_t>(imports_.size()); }
  uint32_t StubCount() const { return static_cast<uint32_t>(stubs_.size()); }
  uint32_t LocalRelocationCount() const { return static_cast<uint32_t>(localRelocations_.size()); }
  TableRange LocalRelocationTable() const { return localRelocationTable_; }
  TableRange SymbolTable() const { return symbolTable_; }
  TableRange IndirectSymbolTable() const { return indirectSymbolTable_; }
  TableRange StringTable() const { return stringTable_; }

 private:
  // Read
  void Read();
  void ReadSections();
  void ReadSymbols();
  void ReadReferences();
  // LayOut
  void LayOut();
  void CreateLoadCommands();
  void CreateOutputSections();
  void PlaceObjectSections();
  void CreateStubsAndPointers();
  void AssignAddresses();
  uint32_t HeaderPadding() const;
  void BuildSymbolTable();
  void LayOutLinkEdit();
  // Relocate
  void Relocate();
  void RelocateReference(const Reference& reference);
  void WriteStubs();
  // Write
  std::vector<uint8_t> Write() const;
  void StampUuid(std::vector<uint8_t>& file) const;

  // The image address of an object address, through the section the
  // relocation names (which the address may lie just past).
  uint32_t ImageAddress(uint32_t objectSection, uint32_t address) const;
  std::string Place(const Reference& reference) const;
  uint32_t HeaderSize() const;

  std::vector<uint8_t> objectBytes_;
  ObjectFile object_;
  BundleOptions options_;

  std::vector<std::unique_ptr<LoadCommand>> loadCommands_;
  std::vector<OutputSection> sections_;  // in layout order
  std::vector<OutputSegment> segments_;
  std::vector<Placement> placements_;  // by object section
  std::vector<Import> imports_;        // by name
  std::vector<size_t> stubs_;          // indices into imports_, by name
  size_t stubSection_ = 0, pointerSection_ = 0;
  std::vector<const Symbol*> localSymbols_;
  const Symbol* exported_ = nullptr;
  std::vector<SymbolEntry> symbolEntries_;
  std::vector<uint8_t> strings_;
  std::vector<LocalRelocation> localRelocations_;
  TableRange localRelocationTable_, symbolTable_, indirectSymbolTable_, stringTable_;
  uint32_t uuidCommandOffset_ = 0;  // in the file
  uint32_t fileSize_ = 0;
};

// A load command: its size, known before the layout, and its bytes, written
// after it.
class LoadCommand {
 public:
  virtual ~LoadCommand() = default;
  virtual uint32_t Size() const = 0;
  virtual void WriteTo(uint8_t* at, const Writer& writer) const = 0;
};

std::unique_ptr<LoadCommand> SegmentLoadCommand(size_t segment, uint32_t sectionCount);
std::unique_ptr<LoadCommand> SymbolTableLoadCommand();
std::unique_ptr<LoadCommand> DynamicSymbolTableLoadCommand();
std::unique_ptr<LoadCommand> UuidLoadCommand();
std::unique_ptr<LoadCommand> DylibLoadCommand(std::string installName);

}  // namespace macho::writer

// The writer's first step: what the object holds, checked to be what the
// writer handles. Each refusal names the section and relocation, or the
// symbol, and nothing is written.
#include <algorithm>

#include "writer.h"

namespace macho::writer {

namespace {

constexpr uint32_t kSectionAttributeDebug = 0x02000000;  // S_ATTR_DEBUG: DWARF and the like
constexpr uint16_t kWeakDefinition = 0x80;               // N_WEAK_DEF
constexpr uint16_t kWeakReference = 0x40;                // N_WEAK_REF

bool IsExternalDefinition(const Symbol& symbol) {
  return (symbol.entry.type & kSymbolExternal) != 0 &&
         (symbol.entry.type & kSymbolPrivateExternal) == 0;
}

}  // namespace

Writer::Writer(std::span<const uint8_t> object, const BundleOptions& options)
    : objectBytes_(object.begin(), object.end()), object_(objectBytes_), options_(options) {}

Writer::~Writer() = default;

std::vector<uint8_t> Writer::Run() {
  Read();
  LayOut();
  Relocate();
  LayOutLinkEdit();
  return Write();
}

void Writer::Read() {
  ReadSections();
  ReadSymbols();
  ReadReferences();
}

// Code, constants, literals, data and zero-fill, in __TEXT and __DATA; no
// unwind tables (the plugin has no exceptions) and no debugging information.
void Writer::ReadSections() {
  for (uint32_t i = 0; i < object_.Sections().size(); ++i) {
    const ObjectSection& section = object_.Sections()[i];
    const std::string name = object_.SectionName(i);
    if (section.segmentName != "__TEXT" && section.segmentName != "__DATA") {
      throw FormatError("section " + name +
                        " is in a segment other than __TEXT and __DATA, which is not handled");
    }
    if ((section.flags & kSectionAttributeDebug) != 0) {
      throw FormatError("section " + name + " holds debugging information, which is not handled");
    }
    if (section.name == "__eh_frame")
      throw FormatError("section " + name + " holds unwind tables, which are not handled");
    if (section.Type() == kSectionZeroFill && section.segmentName == "__TEXT") {
      throw FormatError("section " + name +
                        " is zero-fill in read-only __TEXT, which is not handled");
    }
  }
}

// Definitions in sections, one of them the exported symbol, and imports,
// each from a library the options name.
void Writer::ReadSymbols() {
  for (const Symbol& symbol : object_.Symbols()) {
    const SymbolEntry& entry = symbol.entry;
    const std::string what = "symbol " + symbol.name;
    if ((entry.type & kSymbolDebugMask) != 0)
      throw FormatError(what + " is debugging information, which is not handled");
    if (symbol.IsUndefined()) {
      if ((entry.type & kSymbolExternal) == 0)
        throw FormatError(what + " is undefined but not external");
      if (entry.value != 0)
        throw FormatError(what + " is a tentative definition, which is not handled");
      if ((entry.description & kWeakReference) != 0)
        throw FormatError(what + " is a weak import, which is not handled");
      uint32_t ordinal = 0;
      for (uint32_t i = 0; i < options_.libraries.size() && ordinal == 0; ++i) {
        const auto& symbols = options_.libraries[i].symbols;
        if (std::find(symbols.begin(), symbols.end(), symbol.name) != symbols.end())
          ordinal = i + 1;
      }
      if (ordinal == 0) throw FormatError(what + " is imported from no library given");
      imports_.push_back({symbol.name, ordinal});
      continue;
    }
    if (!symbol.IsDefinedInSection()) {
      throw FormatError(what + " is of kind " + Hex(entry.type & kSymbolKindMask) +
                        ", which is not handled");
    }
    if ((entry.description & kWeakDefinition) != 0)
      throw FormatError(what + " is a weak definition, which is not handled");
    if (!IsExternalDefinition(symbol)) {
      localSymbols_.push_back(&symbol);
    } else if (symbol.name == options_.exportedSymbol && exported_ == nullptr) {
      exported_ = &symbol;
    } else {
      throw FormatError(what + " is a second exported symbol, beside " + options_.exportedSymbol);
    }
  }
  if (exported_ == nullptr)
    throw FormatError("does not define " + options_.exportedSymbol + ", the symbol to export");
  std::sort(imports_.begin(), imports_.end(),
            [](const Import& a, const Import& b) { return a.name < b.name; });
}

// An import is called, never taken as an address; an absolute address lies
// in __DATA, where the loader may slide it; every target lies in a section.
void Writer::ReadReferences() {
  for (const Reference& reference : object_.References()) {
    const ObjectSection& section = object_.Sections()[reference.section];
    if (!reference.import.empty()) {
      if (reference.form != ReferenceForm::PcRelative) {
        throw FormatError(Place(reference) + ": refers to " + reference.import +
                          " otherwise than by a call, which is not handled");
      }
      std::find_if(imports_.begin(), imports_.end(), [&](const Import& each) {
        return each.name == reference.import;
      })->called = true;
      continue;
    }
    if (reference.targetSection == Reference::kNone)
      throw FormatError(Place(reference) + ": its target lies in no section");
    if (reference.form == ReferenceForm::Absolute && section.segmentName == "__TEXT") {
      throw FormatError(
          Place(reference) +
          ": an absolute address in __TEXT, which the loader could slide only by writing to "
          "read-only memory, is not handled");
    }
    if (reference.form == ReferenceForm::Difference &&
        object_.SectionAt(reference.base) == Reference::kNone) {
      throw FormatError(Place(reference) + ": the address it subtracts lies in no section");
    }
  }
}

std::string Writer::Place(const Reference& reference) const {
  const ObjectSection& section = object_.Sections()[reference.section];
  return "section " + object_.SectionName(reference.section) + "+" +
         Hex(reference.field - section.address) + ", relocation " + reference.kind;
}

}  // namespace macho::writer

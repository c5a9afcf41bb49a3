// The writer's third step: every relocated field of the object, rewritten
// for where its section went, and the stubs. Each object section moved as a
// whole, so an address moves by its section's displacement: the section the
// relocation names, which for a target with an addend need not be the one
// the address falls in. Each absolute address becomes a local relocation
// naming the section of its target, as the platform's linker names it.
#include <algorithm>

#include "writer.h"

namespace macho::writer {

void Writer::Relocate() {
  for (const Reference& reference : object_.References()) RelocateReference(reference);
  WriteStubs();
  std::sort(
      localRelocations_.begin(), localRelocations_.end(),
      [](const LocalRelocation& a, const LocalRelocation& b) { return a.address < b.address; });
}

// Addresses wrap as the 32-bit fields that hold them do.
void Writer::RelocateReference(const Reference& reference) {
  const uint32_t field = ImageAddress(reference.section, reference.field);
  const Placement& place = placements_[reference.section];
  OutputSection& section = sections_[place.output];
  const uint32_t at =
      place.offset + (reference.field - object_.Sections()[reference.section].address);
  const auto stubOf = [&](const std::string& import) {
    const auto found = std::find_if(imports_.begin(), imports_.end(),
                                    [&](const Import& each) { return each.name == import; });
    return sections_[stubSection_].address + found->stub * sections_[stubSection_].reserved2;
  };
  switch (reference.form) {
    case ReferenceForm::PcRelative: {
      // An import's target is its stub, plus what the object adds to it.
      const uint32_t target = reference.import.empty()
                                  ? ImageAddress(reference.targetSection, reference.target)
                                  : stubOf(reference.import) + reference.target;
      WriteWord(section.bytes, at, target - (field + 4));
      break;
    }
    case ReferenceForm::Absolute: {
      WriteWord(section.bytes, at, ImageAddress(reference.targetSection, reference.target));
      const uint32_t targetSection = sections_[placements_[reference.targetSection].output].number;
      localRelocations_.push_back({field - segments_.front().address, targetSection});
      break;
    }
    case ReferenceForm::Difference: {
      const uint32_t base = ImageAddress(object_.SectionAt(reference.base), reference.base);
      WriteWord(section.bytes, at, ImageAddress(reference.targetSection, reference.target) - base);
      break;
    }
  }
}

// jmp *pointer: each stub's operand is its pointer's address, which slides.
void Writer::WriteStubs() {
  OutputSection& stubs = sections_[stubSection_];
  const OutputSection& pointers = sections_[pointerSection_];
  for (uint32_t i = 0; i < stubs_.size(); ++i) {
    const uint32_t at = i * stubs.reserved2;
    stubs.bytes[at] = 0xFF;
    stubs.bytes[at + 1] = 0x25;
    WriteWord(stubs.bytes, at + 2, pointers.address + i * kPointerSize);
    localRelocations_.push_back(
        {stubs.address + at + 2 - segments_.front().address, pointers.number});
  }
}

}  // namespace macho::writer

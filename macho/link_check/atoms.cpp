/*
 * Cuts the object's sections into atoms, finds each atom's address in the image, and then
 * translates object addresses into image addresses. The constructor does all the placing: it first
 * gathers the image's symbols and marks the relocated bytes, then PlaceAtoms splits each section
 * and proves its atoms with FirstDifference. Later queries go through AtomAt and change nothing.
 * An atom that cannot be placed becomes a fault and keeps no address, so the rest are still tried.
 * The map holds references to the object and the image, so both must outlive it.
 */
#include "atoms.h"

#include <string.h>

#include <algorithm>

#include "fixups.h"

namespace macho {

AtomMap::AtomMap(const check::Object& object, const Image& image) : object_(object), image_(image) {
  for (const Symbol& symbol : ReadSymbols(image)) {
    if (!symbol.IsDefinedInSection()) continue;
    // The first address stays on a repeated name. A repeat at the same address is accepted; one at
    // another address is a fault.
    const auto [where, added] = imageSymbols_.emplace(symbol.name, symbol.entry.value);
    if (!added && where->second != symbol.entry.value)
      faults_.push_back("the image defines " + symbol.name + " twice");
  }
  const auto& sections = object.Sections();
  size_t fileSize = 0;
  // Zero-fill sections have no bytes in the file, whatever offset they give.
  for (const check::Section& section : sections) {
    if (!section.IsZeroFill())
      fileSize = std::max<size_t>(fileSize, section.fileOffset + uint64_t{section.size});
  }
  isRelocated_.assign(fileSize, false);
  for (const check::Reference& reference : object.References()) {
    const check::Section& section = sections[reference.section];
    // The index is an offset in the object file, not an address: a field 0x1c into a section whose
    // bytes start at 0x200 marks 0x21c to 0x21f.
    std::fill_n(isRelocated_.begin() + section.fileOffset + (reference.field - section.address), 4,
                true);
  }
  // Comes last because placing an atom looks names up in imageSymbols_ and excuses only the bytes
  // marked in isRelocated_.
  for (uint32_t i = 0; i < sections.size(); ++i) {
    if (sections[i].Contents() != check::Contents::Literals) PlaceAtoms(i);
  }
}

void AtomMap::PlaceAtoms(uint32_t index) {
  const check::Section& section = object_.Sections()[index];
  std::map<uint32_t, std::string> starts;  // the first symbol named at each address
  for (const check::Symbol& symbol : object_.Symbols()) {
    // Symbols number sections from 1, so a symbol of section 1 belongs to index 0.
    if (symbol.IsDefinedInSection() && symbol.section == index + 1) {
      // A symbol exactly at the section's end is kept and makes an empty atom. For a section at
      // 0x100 of size 0x20, 0x120 is accepted and 0x121 is a fault.
      if (!section.Contains(symbol.value) && symbol.value != section.address + section.size) {
        faults_.push_back("symbol " + symbol.name + " lies outside its section " +
                          object_.SectionName(index));
        continue;
      }
      starts.emplace(symbol.value, symbol.name);
    }
  }
  // Bytes before the first symbol get an atom with no name: with the section at 0x100 and its
  // first symbol at 0x110, it spans 0x100 to 0x110. A section without symbols becomes one such
  // atom, so starts is not empty below.
  if (starts.empty() || starts.begin()->first != section.address)
    starts.emplace(section.address, std::string());
  const size_t first = atoms_.size();
  for (auto it = starts.begin(); it != starts.end(); ++it) {
    const auto next = std::next(it);
    Atom atom{index,
              it->first,
              next == starts.end() ? section.address + section.size : next->first,
              it->second,
              {}};
    if (!atom.name.empty()) atom.imageAddress = FindByName(atom);
    atoms_.push_back(std::move(atom));
  }
  // Only the first can be unnamed; it needs a named one after it, unless it
  // is empty and so holds nothing to refer to.
  Atom& head = atoms_[first];
  if (head.name.empty() && head.start != head.end) {
    if (first + 1 < atoms_.size()) {
      // The next atom has been through FindByName in the loop above, so its address, if it has
      // one, is settled by now.
      head.imageAddress = FindBefore(head, atoms_[first + 1]);
    } else {
      Fault(head, "its section has no symbol to place it by");
    }
  }
  for (size_t i = first; i < atoms_.size(); ++i) placed_ += atoms_[i].imageAddress.has_value();
}

// A name alone is not enough: the symbol must also lie in the section of the same name, and the
// bytes there must match.
std::optional<uint32_t> AtomMap::FindByName(const Atom& atom) {
  const auto found = imageSymbols_.find(atom.name);
  if (found == imageSymbols_.end()) {
    Fault(atom, "the image has no symbol of its name");
    return std::nullopt;
  }
  const check::Section& section = object_.Sections()[atom.section];
  const auto [segment, imageSection] = SectionAt(image_, found->second);
  // An empty atom sits at its section's end, where SectionAt would give the following section or
  // none, so the section test is skipped for it.
  const bool atSectionEnd = atom.start == atom.end;
  if (!atSectionEnd && (imageSection == nullptr || imageSection->name != section.name ||
                        segment->name != section.segmentName)) {
    Fault(atom, "the image's symbol of its name lies outside " + object_.SectionName(atom.section));
    return std::nullopt;
  }
  if (const auto difference = FirstDifference(atom, found->second)) {
    Fault(atom, "the image's bytes at its symbol differ at +" + Hex(*difference));
    return std::nullopt;
  }
  return found->second;
}

std::optional<uint32_t> AtomMap::FindBefore(const Atom& atom, const Atom& next) {
  if (!next.imageAddress) {
    Fault(atom, "no named atom of its section is placed after it, to place it by");
    return std::nullopt;
  }
  // Keeps the object's distance between the two: atoms at 0x100 and 0x110, the second placed at
  // 0x2010, put the first at 0x2000. The bytes are then compared there.
  const uint32_t at = *next.imageAddress - (next.start - atom.start);
  if (const auto difference = FirstDifference(atom, at)) {
    Fault(atom, "the image's bytes before " + next.name + " differ at +" + Hex(*difference));
    return std::nullopt;
  }
  return at;
}

// No value means a match. Offset 0 is also the answer when nothing can be compared, because the
// image has too little room or too few file bytes at that address.
std::optional<uint32_t> AtomMap::FirstDifference(const Atom& atom, uint32_t at) const {
  const check::Section& section = object_.Sections()[atom.section];
  const uint32_t size = atom.end - atom.start;
  // Zero-fill has no bytes to compare, so the atom only has to fit in one image section. The sums
  // are 64-bit so that they cannot wrap.
  if (section.IsZeroFill()) {
    const auto [segment, imageSection] = SectionAt(image_, at);
    const bool fits =
        size == 0 || (imageSection != nullptr &&
                      at + uint64_t{size} <= imageSection->address + uint64_t{imageSection->size});
    return fits ? std::nullopt : std::optional<uint32_t>(0);
  }
  const auto imageBytes = ImageBytes(image_, at, size);
  if (imageBytes.size() != size) return 0;
  const uint32_t fileStart = section.fileOffset + (atom.start - section.address);
  const auto objectBytes = object_.Bytes(section).subspan(atom.start - section.address, size);
  for (uint32_t i = 0; i < size; ++i) {
    if (objectBytes[i] != imageBytes[i] && !isRelocated_[fileStart + i]) return i;
  }
  return std::nullopt;
}

// An atom that holds the address wins over one that ends there. With sections 0x100 to 0x120 and
// 0x120 to 0x140, address 0x120 belongs to the second; only when no atom holds it does the one
// ending its section take it.
const AtomMap::Atom* AtomMap::AtomAt(uint32_t address) const {
  const uint32_t section = object_.SectionAt(address);
  const auto holds = [&](const Atom& atom) {
    return atom.section == section && address >= atom.start && address < atom.end;
  };
  // Past a section's last byte lies the next section, if any, or its end.
  const auto ends = [&](const Atom& atom) {
    const check::Section& itsSection = object_.Sections()[atom.section];
    return atom.end == address && address == itsSection.address + itsSection.size;
  };
  auto found = std::find_if(atoms_.begin(), atoms_.end(), holds);
  if (found == atoms_.end()) found = std::find_if(atoms_.begin(), atoms_.end(), ends);
  return found == atoms_.end() ? nullptr : &*found;
}

// Carries the offset within the atom over: with an atom from 0x100 placed at 0x2000, 0x108 becomes
// 0x2008.
std::optional<uint32_t> AtomMap::ImageAddress(uint32_t address) const {
  const Atom* atom = AtomAt(address);
  if (atom == nullptr || !atom->imageAddress) return std::nullopt;
  return *atom->imageAddress + (address - atom->start);
}

std::string AtomMap::Describe(uint32_t address) const {
  const Atom* atom = AtomAt(address);
  if (atom == nullptr) return Hex(address);
  const check::Section& section = object_.Sections()[atom->section];
  return atom->name.empty()
             ? object_.SectionName(atom->section) + "+" + Hex(address - section.address)
             : atom->name + "+" + Hex(address - atom->start);
}

std::vector<uint32_t> AtomMap::ConstantPadding() const {
  const Section* constants = image_.FindSection("__TEXT", "__const");
  if (constants == nullptr) return {};
  std::vector<bool> held(constants->size, false);
  // Clips to __const, so ranges elsewhere mark nothing. The 64-bit counter lets a range reach the
  // top of the address space without wrapping.
  const auto hold = [&](uint32_t address, uint32_t size) {
    for (uint64_t at = address; at < uint64_t{address} + size; ++at) {
      if (at >= constants->address && at - constants->address < constants->size)
        held[at - constants->address] = true;
    }
  };
  for (const Atom& atom : atoms_) {
    if (atom.imageAddress) hold(*atom.imageAddress, atom.end - atom.start);
  }
  // A literal may be merged with an equal one, so each place that holds its
  // bytes, at its size's alignment, holds it.
  for (const check::Section& section : object_.Sections()) {
    const uint32_t size = section.LiteralSize();
    // Strings have size 0 too, so they hold nothing here; the test also keeps the rounding below
    // from dividing by zero.
    if (size == 0) continue;
    const auto bytes = object_.Bytes(section);
    for (uint32_t literal = 0; literal + size <= bytes.size(); literal += size) {
      // Rounds the start up to a multiple of the literal's size: from 0x1004 with size 16, the
      // first place tried is 0x1010.
      for (uint32_t at = (constants->address + size - 1) / size * size;
           at + uint64_t{size} <= constants->address + uint64_t{constants->size}; at += size) {
        const auto imageBytes = ImageBytes(image_, at, size);
        if (imageBytes.size() == size &&
            memcmp(imageBytes.data(), bytes.data() + literal, size) == 0)
          hold(at, size);
      }
    }
  }
  std::vector<uint32_t> padding;
  for (uint32_t i = 0; i < constants->size; ++i) {
    if (!held[i]) padding.push_back(constants->address + i);
  }
  return padding;
}

// The result is not below the address. It equals the address at a section's end or where no atom
// is found, which leaves an empty range.
uint32_t AtomMap::NextAtom(uint32_t address) const {
  const Atom* atom = AtomAt(address);
  return atom == nullptr ? address : atom->end;
}

void AtomMap::Fault(const Atom& atom, const std::string& why) {
  faults_.push_back("cannot place " + (atom.name.empty() ? "the start" : atom.name) + " of " +
                    object_.SectionName(atom.section) + ": " + why);
}

}  // namespace macho

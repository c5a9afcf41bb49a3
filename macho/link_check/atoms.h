// Where an object file's code, data and constants are in the image made of
// it, as the image's symbol table says. Each section of the object is a run
// of atoms, from one symbol to the next (the first from the section's
// start); an atom is where the image's symbol of its name is, and an atom
// with no name, at a section's start, lies before the section's first named
// atom as in the object. Either way the atom is proven there by its bytes:
// the image's must be the object's, all but its relocated fields, which the
// linker rewrites. Nothing is looked for by its bytes alone.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "macho/image.h"
#include "macho/link_check_object.h"

namespace macho {

class AtomMap {
 public:
  // Places the atoms of every section of `object` that is not literals.
  // Each atom that cannot be placed is a fault, and has no image address.
  AtomMap(const check::Object& object, const Image& image);

  // The image's address for the object's `address`, when the atom holding it
  // (or ending at it, for the end of a section) was placed.
  std::optional<uint32_t> ImageAddress(uint32_t address) const;
  // The name of the symbol `address` lies in, with its offset ("_f+0x12"),
  // or the section's name with the offset when no symbol precedes it.
  std::string Describe(uint32_t address) const;
  // The start of the next atom after `address` in its section, or the section's end.
  uint32_t NextAtom(uint32_t address) const;
  // Each atom that could not be placed, with why, and how many were.
  const std::vector<std::string>& Faults() const { return faults_; }
  size_t PlacedAtoms() const { return placed_; }
  // The bytes of the image's __TEXT,__const that hold nothing of the object:
  // no placed atom and no literal, which the linker merges into it: the
  // padding between them, which must be zero, or two links of one object
  // could differ there. Each is an image address.
  std::vector<uint32_t> ConstantPadding() const;

 private:
  struct Atom {
    uint32_t section;
    uint32_t start, end;
    std::string name;  // empty for a section's unnamed first atom
    std::optional<uint32_t> imageAddress;
  };

  void PlaceAtoms(uint32_t section);
  std::optional<uint32_t> FindByName(const Atom& atom);
  // An unnamed first atom, by the next atom of its section.
  std::optional<uint32_t> FindBefore(const Atom& atom, const Atom& next);
  // The first offset in the atom at which the image's bytes at `at` differ, if any.
  std::optional<uint32_t> FirstDifference(const Atom& atom, uint32_t at) const;
  const Atom* AtomAt(uint32_t address) const;
  void Fault(const Atom& atom, const std::string& why);

  const check::Object& object_;
  const Image& image_;
  std::map<std::string, uint32_t> imageSymbols_;  // those defined in a section, by name
  std::vector<bool> isRelocated_;  // per byte of the object file: inside a relocated field
  std::vector<Atom> atoms_;        // by section, then address
  std::vector<std::string> faults_;
  size_t placed_ = 0;
};

}  // namespace macho

// Whether a linked image refers to everything its object file referred to.
// For each relocation of the object, the image's field must reach what the
// object named:
//   - a reference to code or data, the linked address of the same atom (by
//     its symbol) plus the same offset;
//   - a reference to constants or literals, bytes equal to the object's, over
//     the literal or up to the next address referred to or the next atom;
//   - a difference, counted from the linked address of the same PIC base;
//   - a call of an import, a stub that the image binds to the same name, by
//     every record it keeps of the stub and of the pointer it jumps through
//     (bind and lazy-bind opcodes, the indirect symbol table).
// Each absolute address, the object's and the linker's own (in stubs and
// pointers), must be slid by every record of slides the image keeps (the
// compressed form's rebase opcodes, the classic form's local relocations and
// local non-lazy pointers), and nothing else may be. The padding between the
// constants must be zero. It reads the object and the image alone.
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "macho/image.h"
#include "macho/object.h"

namespace macho {

struct LinkCheck {
  // Each fault names its place: the field's section and offset, the symbol
  // it lies in, and the relocation's kind.
  std::vector<std::string> faults;
  // How many were verified, by kind, in a fixed order: the references
  // (those to literals, constants, code, data and imports from code, and
  // the pointers in data), then the PIC bases, the slid addresses, the
  // import bindings, the atoms placed and the bytes of padding zero.
  std::vector<std::pair<std::string, size_t>> verified;
  size_t references = 0;

  // "N references verified: a to literals, b to constants, ...".
  std::string Summary() const;
};

LinkCheck CheckLink(const ObjectFile& object, const Image& image);

}  // namespace macho

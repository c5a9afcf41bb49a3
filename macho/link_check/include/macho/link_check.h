// Whether a linked image refers to everything its object file referred to.
// For each relocation of the object, the image's field must reach what the
// object named:
//   - a reference to code or data, the linked address of the same atom (by
//     its symbol) plus the same offset;
//   - a reference to constants or literals, bytes equal to the object's, over
//     the literal or up to the next address referred to or the next atom;
//   - a difference, counted from the linked address of the same PIC base;
//   - a call of an import, a stub that the indirect symbol table binds to the
//     same name, as it binds the pointer the stub jumps through.
// Each absolute address, the object's and the linker's own (in stubs and
// pointers), must be slid by a local relocation (or be a non-lazy pointer
// the indirect symbol table marks local) that names the section its target
// lies in, and nothing else may be slid. The padding between the constants
// must be zero. It reads the object with its own code (link_check_object.h),
// not with the format library's reader, which the writer reads it with; the
// image with the format library's reader, which the writer does not use (the
// image's layout is held besides by llvm-objdump's reading of it, in
// tests/check_bundle.sh, and by zkt-check-linkedit-order's).
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "macho/image.h"
#include "macho/link_check_object.h"

namespace macho {

struct LinkCheck {
  // Each fault names its place: the field's section and offset, the symbol
  // it lies in, and the relocation's kind.
  std::vector<std::string> faults;
  // How many were verified, by kind, in a fixed order: the references
  // (those to literals, constants, code, data and imports from code, and
  // the pointers in data), then the PIC bases, the slid addresses, the
  // relocations naming their target's section, the import bindings, the
  // atoms placed and the bytes of padding zero.
  std::vector<std::pair<std::string, size_t>> verified;
  size_t references = 0;

  // "N references verified: a to literals, b to constants, ...".
  std::string Summary() const;
};

LinkCheck CheckLink(const check::Object& object, const Image& image);

}  // namespace macho

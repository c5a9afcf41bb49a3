// repair-constant-references OBJECT IMAGE: mends, in place, the references
// of a bundle linked by ld64.lld.darwinold to constants: those whose target
// lies in a section of __TEXT that is neither code nor literals (__const).
// The linker resolves each of them to the first byte of the merged section
// instead of its own offset, so every table but the first is read wrong.
//
// Each such field is rewritten from the object's relocation: its target's
// atom is found in the image by its symbol, or by the one place in the
// image's section that holds its bytes, and proven there by comparing them
// (macho/placement.h); the field then gets the address, the displacement or
// the difference from its PIC base that reaches the same byte. The linker
// also leaves part of the padding between the constants as its buffer held
// it; the step zeroes every byte of __TEXT,__const that holds nothing of the
// object, so that one object always links to the same bytes. zkt-link-check
// proves the result.
#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "macho/fixups.h"
#include "macho/placement.h"

namespace {

using macho::FormatError;

struct Repair {
  size_t references = 0;
  size_t rewritten = 0;
  size_t paddingCleared = 0;
};

Repair RepairConstantReferences(const macho::ObjectFile& object, std::vector<uint8_t>& file) {
  const macho::Image image(file);
  const macho::Placement placement(object, image);
  Repair repair;
  for (const macho::Reference& reference : object.References()) {
    if (reference.targetSection == macho::Reference::kNone ||
        object.Sections()[reference.targetSection].Contents() != macho::Contents::Constants) {
      continue;
    }
    ++repair.references;
    const std::string place = placement.Describe(reference.field);
    const auto target = placement.ImageAddress(reference.target);
    const auto field = placement.ImageAddress(reference.field);
    if (!target || !field) {
      std::string why;
      for (const std::string& fault : placement.Faults()) why += "\n  " + fault;
      throw FormatError("cannot place the reference at " + place + " to " + placement.Describe(reference.target) + why);
    }
    uint32_t value = *target;
    if (reference.form == macho::ReferenceForm::PcRelative) value = *target - (*field + 4);
    if (reference.form == macho::ReferenceForm::Difference) {
      const auto base = placement.ImageAddress(reference.base);
      if (!base) throw FormatError("cannot place the PIC base of the reference at " + place);
      value = *target - *base;
    }
    uint8_t* at = file.data() + macho::ImageFileOffset(image, *field, 4);
    if (memcmp(at, &value, sizeof value) != 0) {
      memcpy(at, &value, sizeof value);
      ++repair.rewritten;
    }
  }
  for (const uint32_t address : placement.ConstantPadding()) {
    uint8_t& byte = file[macho::ImageFileOffset(image, address, 1)];
    if (byte != 0) ++repair.paddingCleared;
    byte = 0;
  }
  return repair;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: repair-constant-references OBJECT IMAGE\n");
    return 2;
  }
  try {
    const std::vector<uint8_t> objectFile = macho::ReadFile(argv[1]);
    std::vector<uint8_t> imageFile = macho::ReadFile(argv[2]);
    const Repair repair = RepairConstantReferences(macho::ObjectFile(objectFile), imageFile);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(imageFile.data()), static_cast<std::streamsize>(imageFile.size()));
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    printf("repair-constant-references: %s: %zu of %zu references to constants rewritten, %zu bytes of padding cleared\n",
           argv[2], repair.rewritten, repair.references, repair.paddingCleared);
  } catch (const std::exception& error) {
    fprintf(stderr, "repair-constant-references: %s: %s\n", argv[2], error.what());
    return 1;
  }
  return 0;
}

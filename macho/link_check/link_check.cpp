/*
 * Proves that a linked image reaches what each of an object's relocations refers to, and that the
 * image's own relocations and import records are consistent with that. CheckLink builds a Checker,
 * whose constructor indexes the image's slid words, relocation sections and bindings and gathers
 * the object's target addresses. Run then walks the references, and after them the linker's stubs
 * and pointers. Both passes add to one set of addresses that should slide, so the search for stray
 * slides has to come after them. A mismatch becomes a line in the result's faults and checking
 * goes on, while each success raises a count by kind that the summary prints.
 */
#include "macho/link_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "atoms.h"
#include "fixups.h"

namespace macho {

namespace {

using check::Contents;
using check::Reference;
using check::ReferenceForm;

// The kinds counted, in the order the summary gives them.
enum Kind {
  // The order carries meaning beyond printing: Run adds up the counts from kToLiterals to
  // kDataPointers as the number of references, so a kind of reference belongs in that range. The
  // kinds after it count further facts about the same references or about the image, and adding
  // them would count a reference twice.
  kToLiterals,
  kToConstants,
  kToCode,
  kToData,
  kToImports,
  kDataPointers,
  kPicBases,
  kObjectAddressesSlid,
  kLinkerAddressesSlid,
  kRelocationSectionsNamed,
  kImportBindings,
  kKindCount
};
// Indexed by Kind, so an entry moves together with its enumerator.
const char* const kKindNames[kKindCount] = {"to literals",
                                            "to constants",
                                            "to code",
                                            "to data",
                                            "to imports",
                                            "data pointers",
                                            "PIC bases paired",
                                            "object addresses slid",
                                            "linker addresses slid",
                                            "relocations naming their target's section",
                                            "import bindings agreeing"};

uint32_t WordAt(std::span<const uint8_t> bytes) { return ReadWord(bytes, 0); }

// The pointer a `jmp *pointer` stub jumps through, if `code` is one.
std::optional<uint32_t> StubPointer(std::span<const uint8_t> code) {
  // The length is tested first because callers pass whatever ImageBytes returned, which may be
  // shorter than six bytes. The instruction is two opcode bytes and then a four-byte absolute
  // address, hence the word at offset 2.
  if (code.size() < 6 || code[0] != 0xFF || code[1] != 0x25) return std::nullopt;
  return WordAt(code.subspan(2));
}

// Good for one run: the constructor fills the lookup tables, Run consumes them and moves the
// result out. It holds the object and the image by reference, so both must outlive it.
class Checker {
 public:
  Checker(const check::Object& object, const Image& image)
      : object_(object),
        image_(image),
        atoms_(object, image),
        slid_(ReadSlidWords(image)),
        relocationSections_(LocalRelocationSections(image)) {
    // An address can have several records, for instance a stub and a pointer table naming it in
    // different ways, so all are kept in a multimap for CheckBindingsAgree to compare.
    for (const ImportBinding& binding : ReadImportBindings(image))
      bindings_.emplace(binding.address, binding);
    // Gathered from all references before the first is checked, since the address that ends one
    // constant may be referred to only by a later relocation.
    for (const Reference& reference : object.References()) {
      if (reference.targetSection != Reference::kNone)
        referenced_[reference.targetSection].insert(reference.target);
    }
  }

  LinkCheck Run() {
    // This assigns rather than appends, so it has to come before any check that adds a fault.
    check_.faults = atoms_.Faults();
    for (const Reference& reference : object_.References()) CheckReference(reference);
    CheckLinkerAddresses();
    CheckBindingsAgree();
    // Reads slidAddresses_, which is complete only once the references and the linker's addresses
    // have been checked.
    CheckNothingElseSlides();
    const size_t padding = CheckConstantPaddingIsZero();
    for (int kind = 0; kind < kKindCount; ++kind)
      check_.verified.emplace_back(kKindNames[kind], counts_[kind]);
    check_.verified.emplace_back("atoms placed", atoms_.PlacedAtoms());
    check_.verified.emplace_back("bytes of padding zero", padding);
    for (int kind = kToLiterals; kind <= kDataPointers; ++kind) check_.references += counts_[kind];
    return std::move(check_);
  }

 private:
  // Finds where the field landed in the image, works out from its content the address it reaches,
  // and compares that with where, or with what, the object's target is. The first fault that
  // leaves nothing to compare ends the check of this reference.
  void CheckReference(const Reference& reference) {
    const check::Section& section = object_.Sections()[reference.section];
    const std::string place = object_.SectionName(reference.section) + "+" +
                              Hex(reference.field - section.address) + " (in " +
                              atoms_.Describe(reference.field) + "), " + reference.kind;
    const auto fault = [&](const std::string& what) {
      check_.faults.push_back(place + ": " + what);
      return false;
    };
    const auto field = atoms_.ImageAddress(reference.field);
    // A field with no image address gives an empty span, so one size test covers both an unplaced
    // field and one outside the image.
    const auto bytes = field ? ImageBytes(image_, *field, 4) : std::span<const uint8_t>();
    if (bytes.size() != 4) {
      fault("the field is not in the image");
      return;
    }
    const uint32_t content = WordAt(bytes);

    uint32_t reaches = content;
    // An x86 displacement counts from the end of its four-byte field. A field at 0x1F10 holding
    // 0xF0 reaches 0x1F14 + 0xF0 = 0x2004; a negative displacement works through unsigned
    // wrap-around.
    if (reference.form == ReferenceForm::PcRelative) reaches = *field + 4 + content;
    // The field holds target minus base, so the base's linked address has to be added back. With
    // the base placed at 0x3005, a content of 0x1FFB reaches 0x5000. The base has to be in a code
    // section, as it is an instruction's address.
    if (reference.form == ReferenceForm::Difference) {
      const auto base = atoms_.ImageAddress(reference.base);
      const uint32_t baseSection = object_.SectionAt(reference.base);
      if (!base || baseSection == Reference::kNone ||
          object_.Sections()[baseSection].Contents() != Contents::Code) {
        fault("its PIC base " + Hex(reference.base) + " is no placed instruction");
        return;
      }
      ++counts_[kPicBases];
      reaches = content + *base;
    }
    if (reference.form == ReferenceForm::Absolute) {
      if (ExpectSlid(*field, place)) ++counts_[kObjectAddressesSlid];
      // Recorded even when the slide is missing, as the set holds what should slide, not what
      // does.
      slidAddresses_.insert(*field);
      // What it reaches is proven below; here, that its relocation names
      // the section that holds it.
      ExpectTargetSectionNamed(*field, content, place);
    } else if (IsSlid(*field)) {
      // Displacements and differences stay the same when the whole image moves, so sliding one
      // would make it wrong.
      fault("the image slides it, though it is no address");
    }

    const bool isData = !section.holdsCode;
    // Imports are handled before the section test because a reference to an undefined symbol has
    // no target section.
    if (!reference.import.empty()) {
      if (CheckImport(reference, reaches, fault)) ++counts_[isData ? kDataPointers : kToImports];
      return;
    }
    if (reference.targetSection == Reference::kNone) {
      fault("its target " + Hex(reference.target) + " lies in no section");
      return;
    }
    const check::Section& target = object_.Sections()[reference.targetSection];
    bool verified = false;
    // Code and data have an identity, so they must be reached at the exact address their atom was
    // given. Constants and literals are compared by content instead, so any copy with the same
    // bytes will do.
    switch (target.Contents()) {
      case Contents::Code:
      case Contents::Data: {
        const auto expected = atoms_.ImageAddress(reference.target);
        if (!expected) {
          fault("its target " + Hex(reference.target) + " lies in no placed atom");
        } else if (*expected != reaches) {
          fault("reaches " + Hex(reaches) + ", where " + atoms_.Describe(reference.target) +
                " is linked at " + Hex(*expected));
        } else {
          verified = true;
        }
        break;
      }
      case Contents::Constants:
      case Contents::Literals:
        verified = CheckBytes(reference, target, reaches, fault);
        break;
    }
    // A reference held in a section without code counts as a data pointer whatever it points to;
    // only those in code are split by target.
    if (verified) ++counts_[isData ? kDataPointers : KindOf(target.Contents())];
  }

  static Kind KindOf(Contents contents) {
    switch (contents) {
      case Contents::Code:
        return kToCode;
      case Contents::Data:
        return kToData;
      case Contents::Constants:
        return kToConstants;
      case Contents::Literals:
        return kToLiterals;
    }
    return kToData;
  }

  // The object's bytes the reference reaches, from where they start to
  // where they end: the literal it lies in, or up to the next address
  // referred to or the next atom in a section of constants.
  template <typename Fault>
  bool CheckBytes(const Reference& reference, const check::Section& target, uint32_t reaches,
                  const Fault& fault) {
    const auto bytes = object_.Bytes(target);
    // Wraps if the target is below the section, which does no harm because nothing is indexed with
    // it until the containment test on the next line has passed.
    const uint32_t offset = reference.target - target.address;
    if (!target.Contains(reference.target)) return fault("its target lies outside " + target.name);
    uint32_t start = offset, end = offset;
    // Rounds down to the literal's start: offset 0x16 among 8-byte literals gives the range 0x10
    // to 0x18. The end is held to the section's size.
    if (const uint32_t size = target.LiteralSize(); size != 0) {
      start = offset / size * size;
      end = std::min(start + size, target.size);
    } else if (target.HoldsCStrings()) {
      while (start > 0 && bytes[start - 1] != 0) --start;
      while (end < target.size && bytes[end] != 0) ++end;
      // Takes in the terminating NUL, so that a longer string with the same beginning does not
      // match. In "ab", NUL, "cd", NUL, offset 4 gives the range 3 to 6.
      end = std::min(end + 1, target.size);
    } else {
      // Plain constants carry no element size, so the nearest following boundary stands in for
      // one. With targets at 0x100 and 0x110 and the next atom at 0x140, a reference to 0x100 is
      // compared over 16 bytes. upper_bound skips the target itself, however often it is referred
      // to.
      const auto& referenced = referenced_[reference.targetSection];
      const auto next = referenced.upper_bound(reference.target);
      end = std::min(atoms_.NextAtom(reference.target),
                     next == referenced.end() ? UINT32_MAX : *next) -
            target.address;
    }
    const uint32_t size = end - start;
    const auto expected = bytes.subspan(start, size);
    // Steps back in the image as far as the target lies inside its literal, so the whole literal
    // is compared. If the target is 6 bytes in and the reference reaches 0x5006, the comparison
    // starts at 0x5000.
    const auto found = ImageBytes(image_, reaches - (offset - start), size);
    // An empty range is a fault, since comparing no bytes would prove nothing. The size comparison
    // also has to precede std::equal, which reads as many bytes from the image as are expected.
    if (size == 0 || found.size() != size ||
        !std::equal(expected.begin(), expected.end(), found.begin())) {
      fault("reaches " + Hex(reaches) + ", whose " + std::to_string(size) +
            " bytes are not those of " + object_.SectionName(reference.targetSection) + "+" +
            Hex(offset));
      return false;
    }
    return true;
  }

  // A call reaches a stub, and the stub and the pointer it jumps through are
  // bound to the name the object called, by every record of them.
  template <typename Fault>
  bool CheckImport(const Reference& reference, uint32_t reaches, const Fault& fault) {
    // For an import, the target is the offset from the symbol, so zero means the call goes to the
    // symbol itself.
    if (reference.form != ReferenceForm::PcRelative || reference.target != 0) {
      return fault("refers to " + reference.import +
                   " otherwise than by a call, which is not handled");
    }
    const auto [segment, stubs] = SectionAt(image_, reaches);
    // The stub size is tested before it divides. The address must be a stub's first byte: with
    // 6-byte stubs from 0x3000, 0x300C passes and 0x300D does not.
    if (stubs == nullptr || stubs->Type() != kSectionSymbolStubs || stubs->stubSize == 0 ||
        (reaches - stubs->address) % stubs->stubSize != 0) {
      return fault("reaches " + Hex(reaches) + ", which is no stub, for " + reference.import);
    }
    // The stub and, where it has the jmp form, its pointer are both looked up. Either may lack a
    // record, but one of them must have one, and no record may name another symbol.
    std::vector<uint32_t> bound = {reaches};
    if (const auto pointer = StubPointer(ImageBytes(image_, reaches, 6))) bound.push_back(*pointer);
    bool named = false;
    for (uint32_t address : bound) {
      for (auto [it, end] = bindings_.equal_range(address); it != end; ++it) {
        named = true;
        if (it->second.symbol != reference.import) {
          return fault("reaches " + Hex(reaches) + ", a stub bound to " +
                       (it->second.symbol.empty() ? "nothing" : it->second.symbol) +
                       " by the indirect symbol table, for " + reference.import);
        }
      }
    }
    if (!named)
      return fault("reaches the stub at " + Hex(reaches) + ", which nothing binds, for " +
                   reference.import);
    return true;
  }

  // The absolute addresses of the linker's own making: those in the
  // operands of jmp *pointer stubs, and the pointers that start out
  // pointing into the image.
  void CheckLinkerAddresses() {
    // A null pointer is one still to be bound, though the image starts at 0.
    const auto inImage = [&](uint32_t value) {
      // The lower bound is tested before the subtraction so that it cannot wrap, and comparing the
      // distance avoids adding base and size, which could overflow. For a base of 0 and a mapped
      // size of 0x5000, 0x4FFF is inside and 0x5000 is not.
      return value != 0 && value >= image_.PreferredAddress() &&
             value - image_.PreferredAddress() < image_.MappedSize();
    };
    const auto expect = [&](uint32_t at, const std::string& what) {
      const auto bytes = ImageBytes(image_, at, 4);
      if (bytes.size() != 4 || !inImage(WordAt(bytes))) return;
      if (ExpectSlid(at, what + " at " + Hex(at))) ++counts_[kLinkerAddressesSlid];
      slidAddresses_.insert(at);
      ExpectTargetSectionNamed(at, WordAt(bytes), what + " at " + Hex(at));
    };
    for (const Segment& segment : image_.Segments()) {
      for (const Section& section : segment.sections) {
        const auto bytes = image_.Bytes(segment, section);
        // Only six-byte stubs can have the jmp form. The address checked is 2 past the stub's
        // start, where the operand lies.
        if (section.Type() == kSectionSymbolStubs && section.stubSize == 6) {
          for (uint32_t at = 0; at + 6 <= bytes.size(); at += 6) {
            if (StubPointer(bytes.subspan(at, 6)))
              expect(section.address + at + 2, "the stub's pointer");
          }
        } else if (section.Type() == kSectionLazySymbolPointers ||
                   section.Type() == kSectionNonLazySymbolPointers) {
          for (uint32_t at = 0; at + 4 <= bytes.size(); at += 4)
            expect(section.address + at, "the pointer " + section.name);
        }
      }
    }
  }

  // Where the image records a pointer's or a stub's import more than once,
  // every record names the same.
  void CheckBindingsAgree() {
    // Takes one address's records at a time: the multimap keeps them adjacent, and the loop jumps
    // to the first record of the next address. Each is compared with the first. An address counts
    // once however many records it has, and not at all if they agree on an empty name.
    for (auto it = bindings_.begin(); it != bindings_.end();) {
      const auto end = bindings_.upper_bound(it->first);
      const bool agree = std::all_of(
          it, end, [&](const auto& entry) { return entry.second.symbol == it->second.symbol; });
      if (!agree)
        check_.faults.push_back("the imports recorded at " + Hex(it->first) +
                                " name different symbols");
      if (agree && !it->second.symbol.empty()) ++counts_[kImportBindings];
      it = end;
    }
  }

  // The padding between the constants, which the linker leaves in part as
  // its buffer held it, must have been cleared. Returns how many bytes it has.
  size_t CheckConstantPaddingIsZero() {
    const std::vector<uint32_t> padding = atoms_.ConstantPadding();
    // Looked up only when there is padding to report on, so an image without the section is never
    // dereferenced for an object that has none.
    const uint32_t constants =
        padding.empty() ? 0 : image_.FindSection("__TEXT", "__const")->address;
    for (const uint32_t address : padding) {
      if (ImageBytes(image_, address, 1)[0] != 0) {
        check_.faults.push_back("__TEXT,__const+" + Hex(address - constants) +
                                ": a byte of padding, between the object's constants, is not zero");
      }
    }
    return padding.size();
  }

  // The converse of ExpectSlid: that finds addresses the image fails to slide, this finds words it
  // slides that neither pass accounted for.
  void CheckNothingElseSlides() {
    for (uint32_t at : slid_) {
      if (!slidAddresses_.contains(at)) {
        check_.faults.push_back("the image's local relocations slide the word at " + Hex(at) +
                                ", which holds no address of the object's or the linker's");
      }
    }
  }

  bool IsSlid(uint32_t at) const { return slid_.contains(at); }

  bool ExpectSlid(uint32_t at, const std::string& place) {
    if (IsSlid(at)) return true;
    check_.faults.push_back(place + ": the image's local relocations do not slide the address at " +
                            Hex(at));
    return false;
  }

  // The local relocation of the word at `at` names the section its target
  // lies in, as the platform's linker names it, not the word's own.
  void ExpectTargetSectionNamed(uint32_t at, uint32_t target, const std::string& place) {
    const auto relocation = relocationSections_.find(at);
    // An address without an entry is passed over here; a missing slide is for ExpectSlid to
    // report.
    if (relocation == relocationSections_.end()) return;
    const auto [segment, section] = SectionAt(image_, target);
    if (section == nullptr) return;
    const uint32_t number = SectionNumber(*section);
    if (relocation->second == number) {
      ++counts_[kRelocationSectionsNamed];
    } else {
      check_.faults.push_back(
          place + ": its local relocation names section " + std::to_string(relocation->second) +
          ", where its target lies in section " + std::to_string(number) + ", " + section->name);
    }
  }

  // Sections are numbered from 1 straight through all segments, so if the first segment has three,
  // the second segment's first is number 4. The match is by object identity, so `wanted` has to be
  // the image's own section and not a copy; otherwise the result is 0, which is no section's
  // number.
  uint32_t SectionNumber(const Section& wanted) const {
    uint32_t number = 0;
    for (const Segment& segment : image_.Segments()) {
      for (const Section& section : segment.sections) {
        ++number;
        if (&section == &wanted) return number;
      }
    }
    return 0;
  }

  const check::Object& object_;
  const Image& image_;
  AtomMap atoms_;
  std::set<uint32_t> slid_;
  std::map<uint32_t, uint32_t>
      relocationSections_;  // the section each local relocation names, by address
  std::multimap<uint32_t, ImportBinding> bindings_;
  std::map<uint32_t, std::set<uint32_t>>
      referenced_;                    // by section: every target address referred to
  std::set<uint32_t> slidAddresses_;  // every image address that should slide
  size_t counts_[kKindCount] = {};
  LinkCheck check_;
};

}  // namespace

// Kinds with a count of zero are listed too. The text reads like "12 references verified: 5 to
// literals, 0 to constants, ...".
std::string LinkCheck::Summary() const {
  std::string text = std::to_string(references) + " references verified:";
  const char* separator = " ";
  for (const auto& [kind, count] : verified) {
    text += separator + std::to_string(count) + " " + kind;
    separator = ", ";
  }
  return text;
}

LinkCheck CheckLink(const check::Object& object, const Image& image) {
  return Checker(object, image).Run();
}

}  // namespace macho

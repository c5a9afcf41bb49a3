// An open-ended block over the highest page the process can map. Its ranges
// are trusted, but none may run past the top of the 32-bit address space: a
// range that would is refused with its group's neutral result and touches
// nothing, and ranges that stay below the top still work.
//
// Between the page's last byte and the top lies unmapped memory, so no case
// names a range that ends there: the plugin would trust it, and fault.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/top_page.h"
#include "support/field_members.h"

namespace {

using standin::TopPage;
using standin::ValueType;
using ::testing::Optional;

constexpr int32_t kPage = static_cast<int32_t>(TopPage::kSize);
constexpr int32_t kIntMax = INT32_MAX;
constexpr int32_t kFSSpec = static_cast<int32_t>(standin::kFSSpecSize);
constexpr int32_t kSearchRefused = -2;

// Distinct, irregular bytes, so that a byte moved or written shows.
Bytes PageFill() {
  Bytes bytes(TopPage::kSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x3D * (i + 1) ^ 0xA6);
  return bytes;
}

const Bytes kPageFill = PageFill();
const Bytes kSix = {1, 2, 3, 4, 5, 6};
constexpr std::array<uint8_t, 16> kMemoryFill = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const standin::FolderItemSpec kNotes{-2, 0x01020304, "Notes.txt"};

Bytes LastBytes(const Bytes& bytes, size_t count) {
  return Bytes(bytes.end() - count, bytes.end());
}

// An argument as a case names it. The page's address is only known when the
// case runs, so the fixture settles each argument then.
struct Arg {
  enum class Kind {
    Integer,         // `amount` itself
    Room,            // room + amount: a byte offset against the top
    RoomBits,        // 8 x room + amount: a bit offset against the top
    BelowTop,        // the raw address 2^32 - amount
    HandleBelowTop,  // a handle whose master pointer holds 2^32 - amount
    HandleToMemory,  // a handle whose master pointer holds the test's memory
    Memory,          // the address of 16 bytes the test owns
    Number,          // `amount` as a Double
    Boolean,         // `amount` as the Boolean word
    Text,            // a new String of `text`
    PageText,        // a new String of the page's first `amount` bytes
    Top,             // the open-ended block over the page
    Sized,           // a sized block of 01 02 03 04 05 06
    SizedOnPage,     // a sized block over the page's first 6 bytes
    FolderItem,
  };

  Arg(int32_t integer) : amount(integer) {}
  Arg(Kind kind, int32_t amount = 0, const char* text = "")
      : kind(kind), amount(amount), text(text) {}

  Kind kind = Kind::Integer;
  int32_t amount = 0;
  const char* text = "";
};

Arg Room(int32_t plus) { return {Arg::Kind::Room, plus}; }
Arg RoomBits(int32_t plus) { return {Arg::Kind::RoomBits, plus}; }
Arg BelowTop(int32_t bytes) { return {Arg::Kind::BelowTop, bytes}; }
Arg HandleBelowTop(int32_t bytes) { return {Arg::Kind::HandleBelowTop, bytes}; }
Arg Number(int32_t value) { return {Arg::Kind::Number, value}; }
Arg Boolean(uint32_t word) { return {Arg::Kind::Boolean, static_cast<int32_t>(word)}; }
Arg Text(const char* text) { return {Arg::Kind::Text, 0, text}; }
Arg PageText(int32_t length) { return {Arg::Kind::PageText, length}; }
const Arg kHandleToMemory{Arg::Kind::HandleToMemory};
const Arg kMemory{Arg::Kind::Memory};
const Arg kTop{Arg::Kind::Top};
const Arg kSized{Arg::Kind::Sized};
const Arg kSizedOnPage{Arg::Kind::SizedOnPage};
const Arg kFolderItem{Arg::Kind::FolderItem};

// Nothing for 0, else the word for the amount's sign and its size: "Plus1000".
std::string Plus(int32_t amount, const char* plus, const char* minus) {
  if (amount == 0) return "";
  return (amount > 0 ? plus : minus) + std::to_string(amount > 0 ? amount : -int64_t{amount});
}

std::string IntegerText(int32_t integer, const char* minus) {
  if (integer == kIntMax) return "INT32_MAX";
  return integer < 0 ? minus + std::to_string(-int64_t{integer}) : std::to_string(integer);
}

// As a message shows the argument.
std::string Describe(const Arg& arg) {
  using Kind = Arg::Kind;
  switch (arg.kind) {
    case Kind::Integer:
      return IntegerText(arg.amount, "-");
    case Kind::Room:
      return "room" + Plus(arg.amount, " + ", " - ");
    case Kind::RoomBits:
      return "8 room" + Plus(arg.amount, " + ", " - ");
    case Kind::BelowTop:
      return "2^32 - " + std::to_string(arg.amount);
    case Kind::HandleBelowTop:
      return "handle to 2^32 - " + std::to_string(arg.amount);
    case Kind::HandleToMemory:
      return "handle to memory";
    case Kind::Memory:
      return "memory";
    case Kind::Number:
      return std::to_string(arg.amount) + ".0";
    case Kind::Boolean:
      return arg.amount != 0 ? "True" : "False";
    case Kind::Text:
      return '"' + std::string(arg.text) + '"';
    case Kind::PageText:
      return "the page's first " + std::to_string(arg.amount) + " bytes";
    case Kind::Top:
      return "top";
    case Kind::Sized:
      return "sized";
    case Kind::SizedOnPage:
      return "sized on the page";
    case Kind::FolderItem:
      return "folder item";
  }
  return "?";
}

// As a test name shows the argument: letters and digits only, so texts are plain words.
std::string NameOf(const Arg& arg) {
  using Kind = Arg::Kind;
  switch (arg.kind) {
    case Kind::Integer:
      return arg.amount == kIntMax ? "IntMax" : IntegerText(arg.amount, "Minus");
    case Kind::Room:
      return "Room" + Plus(arg.amount, "Plus", "Minus");
    case Kind::RoomBits:
      return "RoomBits" + Plus(arg.amount, "Plus", "Minus");
    case Kind::BelowTop:
      return "TopMinus" + std::to_string(arg.amount);
    case Kind::HandleBelowTop:
      return "HandleToTopMinus" + std::to_string(arg.amount);
    case Kind::HandleToMemory:
      return "HandleToMemory";
    case Kind::Memory:
      return "Memory";
    case Kind::Number:
      return "Number" + std::to_string(arg.amount);
    case Kind::Boolean:
      return arg.amount != 0 ? "True" : "False";
    case Kind::Text:
      return arg.text;
    case Kind::PageText:
      return "PageHead" + std::to_string(arg.amount);
    case Kind::Top:
      return "Top";
    case Kind::Sized:
      return "Sized";
    case Kind::SizedOnPage:
      return "SizedOnPage";
    case Kind::FolderItem:
      return "FolderItem";
  }
  return "Unknown";
}

// What a refused call gives, by group.
enum class Neutral {
  NoResult,             // a transform, a byte move or an assignment
  ZeroDouble,           // a numeric field
  Nil,                  // a String, FolderItem or slice
  ZeroAddress,          // AddressZKT
  SearchRefused,        // -2
  CompareRefused,       // 1, which reads as True and never as equal ranges
  False,                // a strided copy
  CopyOfTheSizedBlock,  // AppendZKT, which finds no bytes in the open-ended block
};

// A call whose range runs past the top, and the neutral result it must give.
struct TopCase {
  const char* member;
  std::vector<Arg> arguments;
  Neutral neutral;
  Arg self = kTop;
  std::optional<Arg> assigned;  // an assignment of this value rather than a call
};

std::string Describe(const TopCase& test) {
  std::string text = Describe(test.self) + "." + test.member + "(";
  for (size_t i = 0; i < test.arguments.size(); ++i) {
    text += (i ? ", " : "") + Describe(test.arguments[i]);
  }
  text += ")";
  return test.assigned ? text + " = " + Describe(*test.assigned) : text;
}

void PrintTo(const TopCase& test, std::ostream* out) { *out << Describe(test); }

std::string NameOf(const TopCase& test) {
  std::string name = test.assigned ? "Assign_" : "";
  if (test.self.kind != Arg::Kind::Top) name += NameOf(test.self) + "_";
  name += test.member;
  for (const Arg& arg : test.arguments) name += "_" + NameOf(arg);
  return name;
}

// Each member with each list of arguments, all called on `self` and giving `neutral`.
std::vector<TopCase> EachWith(std::initializer_list<const char*> members,
                              std::initializer_list<std::vector<Arg>> argumentLists,
                              Neutral neutral, Arg self = kTop) {
  std::vector<TopCase> cases;
  for (const char* member : members) {
    for (const std::vector<Arg>& arguments : argumentLists) {
      cases.push_back({member, arguments, neutral, self, std::nullopt});
    }
  }
  return cases;
}

// An assignable member on the top block: its getter gives `neutral`, and its
// setter, given `assigned`, writes nothing.
std::vector<TopCase> GetAndAssign(const char* member,
                                  std::initializer_list<std::vector<Arg>> argumentLists,
                                  Neutral neutral, Arg assigned) {
  std::vector<TopCase> cases;
  for (const std::vector<Arg>& arguments : argumentLists) {
    cases.push_back({member, arguments, neutral, kTop, std::nullopt});
    cases.push_back({member, arguments, Neutral::NoResult, kTop, assigned});
  }
  return cases;
}

std::vector<TopCase> Joined(std::initializer_list<std::vector<TopCase>> parts) {
  std::vector<TopCase> cases;
  for (const std::vector<TopCase>& part : parts) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

// Ranges from just below the top across it, from the top itself and past it,
// counts of 0 past it, and huge counts from inside the page.
std::vector<TopCase> TransformCases() {
  return Joined({
      EachWith(
          {"MirrorBytesZKT", "SwapBytesZKT", "SwapBytes16ZKT", "SwapBytes32ZKT", "InvertBytesZKT"},
          {{Room(-3), 4},
           {Room(-1), 2},
           {Room(0), 1},
           {Room(1000), 4},
           {kIntMax, 4},
           {0, kIntMax},
           {kPage - 4, kIntMax},
           {Room(1), 0},
           {kIntMax, 0}},
          Neutral::NoResult),
      EachWith({"FillBytesZKT"},
               {{Room(-3), 4, 0xAB},
                {Room(0), 1, 0xAB},
                {Room(1000), 4, 0xAB},
                {kIntMax, 4, 0xAB},
                {0, kIntMax, 0xAB},
                {Room(1), 0, 0xAB},
                {kIntMax, -1, 0xAB}},
               Neutral::NoResult),
      // The bytes that hold the bits are what must end at or below the top.
      EachWith({"MirrorBitsZKT"},
               {{RoomBits(-4), 8},
                {RoomBits(-1), 2},
                {RoomBits(0), 8},
                {RoomBits(8000), 8},
                {kIntMax, 2},
                {0, kIntMax},
                {RoomBits(8), 0}},
               Neutral::NoResult),
  });
}

const FieldMember kFieldMembers[] = {
    kULong,          kULongLittle, kULongBig,     kInt64,           kInt64Little,
    kInt64Big,       kUInt64,      kUInt64Little, kUInt64Big,       kInt64Str,
    kInt64StrLittle, kInt64StrBig, kUInt64Str,    kUInt64StrLittle, kUInt64StrBig,
};

// Every field member, with the field's last byte just past the top, at the
// top itself, and beyond it.
std::vector<TopCase> FieldCases() {
  std::vector<TopCase> cases;
  for (const FieldMember& member : kFieldMembers) {
    const Neutral neutral = member.decimalText ? Neutral::Nil : Neutral::ZeroDouble;
    const Arg assigned = member.decimalText ? Text("1234") : Number(1234);
    for (const Arg& offset : {Room(1 - member.width), Room(0), Room(1000), Arg(kIntMax)}) {
      std::vector<Arg> arguments = {offset};
      if (member.littleEndian) arguments.push_back(Boolean(*member.littleEndian));
      const std::vector<TopCase> both = GetAndAssign(member.name, {arguments}, neutral, assigned);
      cases.insert(cases.end(), both.begin(), both.end());
    }
  }
  return cases;
}

std::vector<TopCase> TextCases() {
  const Arg hello = Text("HELLO");
  return Joined({
      EachWith({"AddressZKT"}, {{Room(0)}, {Room(1)}, {Room(1000)}, {kIntMax}},
               Neutral::ZeroAddress),
      EachWith({"GetStringZKT"},
               {{Room(-1), 2},
                {Room(0), 1},
                {Room(1000), 4},
                {kIntMax, 1},
                {0, kIntMax},
                {kPage - 1, kIntMax},
                {Room(1), 0},
                {kIntMax, 0}},
               Neutral::Nil),
      EachWith({"SetStringZKT"},
               {{hello, Room(-4)},
                {hello, Room(-1)},
                {hello, Room(0)},
                {hello, Room(1000)},
                {hello, kIntMax}},
               Neutral::NoResult),
      GetAndAssign("OSTypeZKT", {{Room(-3)}, {Room(0)}, {Room(1000)}, {kIntMax}}, Neutral::Nil,
                   Text("ABCD")),
      GetAndAssign("FSSpecZKT", {{Room(1 - kFSSpec)}, {Room(0)}, {Room(1000)}, {kIntMax}},
                   Neutral::Nil, kFolderItem),
  });
}

// A searched range is cut at the top rather than refused; a search is
// refused only when it starts there or beyond, or when its pattern, taken
// from the top block as the target, ends past the top.
std::vector<TopCase> SearchCases() {
  return Joined({
      EachWith({"FindStringZKT"},
               {{Room(0), 1, PageText(1)}, {Room(1000), 1, PageText(1)}, {kIntMax, 1, PageText(1)}},
               Neutral::SearchRefused),
      EachWith({"FindBytesZKT"}, {{Room(0), 1, kSized, 0, 1}, {Room(1000), 1, kSized, 0, 1}},
               Neutral::SearchRefused),
      EachWith({"FindBytesZKT"},
               {{0, 0, kTop, Room(-1), 2},
                {0, 0, kTop, Room(0), 1},
                {0, 0, kTop, Room(1000), 1},
                {0, 0, kTop, kIntMax, 1},
                {0, 0, kTop, 0, kIntMax},
                {0, 0, kTop, 0, Room(1)}},
               Neutral::SearchRefused, kSized),
  });
}

// The raw addresses near the top lie past the page, so a case may name them
// only in a range that passes the top.
std::vector<TopCase> CopyCases() {
  return Joined({
      EachWith({"CopyBytesZKT"},
               {{Room(-3), 4, 0},
                {0, 4, Room(-3)},
                {Room(1000), 4, 0},
                {0, 4, kIntMax},
                {0, kIntMax, 0},
                {Room(-3), 4, kSized, 0},
                {kIntMax, 1, kSized, 0}},
               Neutral::NoResult),
      EachWith({"CopyBytesZKT"},
               {{0, 4, kTop, Room(-3)}, {0, 6, kTop, kIntMax}, {0, 1, kTop, Room(0)}},
               Neutral::NoResult, kSized),
      EachWith({"CopyBytesToMacPtrZKT"},
               {{Room(-3), 4, kMemory}, {kIntMax, 4, kMemory}, {0, 17, BelowTop(16)}},
               Neutral::NoResult),
      EachWith({"CopyBytesToMacPtrZKT"}, {{0, 2, BelowTop(1)}}, Neutral::NoResult, kSized),
      EachWith({"CopyBytesFromMacPtrZKT"},
               {{kMemory, 4, Room(-3)}, {kMemory, 4, kIntMax}, {BelowTop(16), 17, 0}},
               Neutral::NoResult),
      EachWith({"CopyBytesFromMacPtrZKT"}, {{BelowTop(1), 2, 0}}, Neutral::NoResult, kSized),
      EachWith({"CopyBytesToMacHandleZKT"},
               {{Room(-3), 4, kHandleToMemory}, {0, 17, HandleBelowTop(16)}}, Neutral::NoResult),
      EachWith({"CopyBytesToMacHandleZKT"}, {{0, 2, HandleBelowTop(1)}}, Neutral::NoResult, kSized),
      EachWith({"CopyBytesFromMacHandleZKT"},
               {{kHandleToMemory, 4, Room(-3)}, {HandleBelowTop(16), 17, 0}}, Neutral::NoResult),
      EachWith({"CopyBytesFromMacHandleZKT"}, {{HandleBelowTop(1), 2, 0}}, Neutral::NoResult,
               kSized),
      // A range of no bytes that starts past the top is refused too.
      EachWith({"BytesEqualZKT"},
               {{Room(-1), 2, kTop, 0},
                {0, 2, kTop, Room(-1)},
                {0, kIntMax, kTop, 0},
                {Room(1), 0, kSized, 0},
                {Room(1000), 0, kSized, 0},
                {kIntMax, 0, kTop, 0}},
               Neutral::CompareRefused),
      EachWith({"BytesEqualZKT"}, {{0, 2, kTop, Room(-1)}, {0, 0, kTop, Room(1)}},
               Neutral::CompareRefused, kSized),
      // Past a sized block's end a range of no bytes passes, but not past the top.
      EachWith({"BytesEqualZKT"}, {{Room(0), 0, kSized, 0}, {kIntMax, 0, kSized, 0}},
               Neutral::CompareRefused, kSizedOnPage),
      EachWith({"BytesEqualZKT"}, {{0, 0, kSizedOnPage, Room(0)}}, Neutral::CompareRefused, kSized),
      EachWith({"CopyNthBytesZKT"},
               {{kSized, 0, Room(0), 0, 0, 1}, {kSized, 0, Room(1000), 1, 0, 0}}, Neutral::False,
               kSizedOnPage),
      EachWith({"CopyNthBytesZKT"}, {{kSizedOnPage, Room(0), 0, 0, 0, 1}}, Neutral::False, kSized),
      EachWith({"CopyNthBitsZKT"}, {{kSized, 0, RoomBits(0), 0, 0, 1}}, Neutral::False,
               kSizedOnPage),
      EachWith({"CopyNthBitsZKT"}, {{kSizedOnPage, RoomBits(7), 0, 1, 0, 0}}, Neutral::False,
               kSized),
      // The top block as the destination, then as the source; the sized block
      // plays the other part.
      EachWith({"CopyNthBytesZKT"},
               {{kSized, 0, Room(-1), 2, 0, 1},
                {kSized, 0, kIntMax, 1, 0, 1},
                {kSized, 0, Room(1), 0, 0, 1},
                {kSized, 0, Room(1000), 1, 0, 0}},
               Neutral::False),
      EachWith({"CopyNthBytesZKT"},
               {{kTop, Room(-1), 0, 2, 0, 1},
                {kTop, 0, 0, 1, Room(0), 2},
                {kTop, kIntMax, 0, 1, 0, 1},
                {kTop, Room(1), 0, 0, 0, 1},
                {kTop, Room(1000), 0, 1, 0, 0}},
               Neutral::False, kSized),
      EachWith({"CopyNthBitsZKT"},
               {{kSized, 0, RoomBits(-1), 2, 0, 1},
                {kSized, 0, kIntMax, 1, 0, 1},
                {kSized, 0, RoomBits(8), 0, 0, 1},
                {kSized, 0, RoomBits(8000), 1, 0, 0}},
               Neutral::False),
      EachWith({"CopyNthBitsZKT"},
               {{kTop, RoomBits(-1), 0, 2, 0, 1},
                {kTop, 0, 0, 1, RoomBits(0), 2},
                {kTop, kIntMax, 0, 1, 0, 1},
                {kTop, RoomBits(8), 0, 0, 0, 1}},
               Neutral::False, kSized),
      // A source that ends at the top itself, 2^32, where no pointer can be
      // formed, with the destination refused, so that no byte is read.
      EachWith({"CopyNthBytesZKT"},
               {{kTop, Room(-1), 100, 1, 0, 1}, {kTop, Room(-3), 100, 1, 2, 2}}, Neutral::False,
               kSized),
      EachWith({"CopyNthBitsZKT"},
               {{kTop, RoomBits(-8), 100, 8, 0, 1}, {kTop, RoomBits(-9), 100, 1, 7, 2}},
               Neutral::False, kSized),
  });
}

// An open-ended block holds no bytes for the slicing members.
std::vector<TopCase> SliceCases() {
  return Joined({
      EachWith({"LeftZKT", "RightZKT"}, {{1}, {kIntMax}}, Neutral::Nil),
      EachWith({"MidZKT"}, {{0}, {Room(0)}, {0, kPage}, {Room(-1), 2}, {0, kIntMax}}, Neutral::Nil),
      EachWith({"AppendZKT"}, {{kSized}}, Neutral::CopyOfTheSizedBlock),
      EachWith({"AppendZKT"}, {{kTop}}, Neutral::CopyOfTheSizedBlock, kSized),
  });
}

bool CountsBits(std::string_view member) {
  return member == "MirrorBitsZKT" || member == "CopyNthBitsZKT";
}

class TopOfMemory : public PluginTest {
 protected:
  void SetUp() override {
    page_.emplace();
    if (!page_->IsMapped()) GTEST_SKIP() << "no page above 2^31 could be mapped";
    memcpy(Page(), kPageFill.data(), kPageFill.size());
    top_ = host.NewBlockOver(Page(), 0);
    sized_ = host.NewBlock(kSix);
    sizedOnPage_ = host.NewBlockOver(Page(), 6);
    folderItem_ = host.NewFolderItem(kNotes);
  }

  void TearDown() override {
    for (ObjectRef object : {folderItem_, sizedOnPage_, sized_, top_}) {
      if (object != nullptr) host.Release(object);
    }
    page_.reset();
    PluginTest::TearDown();
  }

  uint8_t* Page() const { return page_->Data(); }
  int32_t Room() const { return static_cast<int32_t>(page_->Room()); }
  Bytes PageBytes() const { return Bytes(Page(), Page() + kPage); }

  // Bit offsets are Integers, so they reach 2^28 bytes from the page at most;
  // the bit cases, which name up to 8000 bits past the top, need it nearer.
  bool BitOffsetsPassTheTop() const { return int64_t{Room()} * 8 + 8000 <= kIntMax; }

  int32_t FindString(ObjectRef self, int32_t srcOfs, int32_t maxBytes, const Bytes& pattern) {
    ObjectRef string =
        host.NewString({reinterpret_cast<const char*>(pattern.data()), pattern.size()});
    const int32_t found =
        Call(self, "FindStringZKT", {srcOfs, maxBytes, Value::Object(ValueType::String, string)})
            .AsInteger();
    host.Release(string);
    return found;
  }

  // Names the first byte that differs, rather than printing 4096 of them.
  ::testing::AssertionResult PageHolds(const Bytes& expected) const {
    const Bytes actual = PageBytes();
    const auto first = std::mismatch(actual.begin(), actual.end(), expected.begin()).first;
    if (first == actual.end()) return ::testing::AssertionSuccess();
    const auto at = static_cast<size_t>(first - actual.begin());
    size_t differing = 0;
    for (size_t i = at; i < actual.size(); ++i) differing += actual[i] != expected[i];
    return ::testing::AssertionFailure()
           << differing << " bytes of the page differ, the first at offset " << at
           << ", which holds " << standin::Hex({&actual[at], 1}) << " rather than "
           << standin::Hex({&expected[at], 1});
  }

  Value Settle(const Arg& arg) {
    using Kind = Arg::Kind;
    switch (arg.kind) {
      case Kind::Integer:
        return arg.amount;
      case Kind::Room:
        return Room() + arg.amount;
      case Kind::RoomBits:
        return static_cast<int32_t>(int64_t{Room()} * 8 + arg.amount);
      case Kind::BelowTop:
        return static_cast<int32_t>(0u - static_cast<uint32_t>(arg.amount));
      case Kind::HandleBelowTop:
        masterPointer_ = 0u - static_cast<uint32_t>(arg.amount);
        return AddressArgument(&masterPointer_);
      case Kind::HandleToMemory:
        masterPointer_ = static_cast<uint32_t>(AddressArgument(memory_.data()));
        return AddressArgument(&masterPointer_);
      case Kind::Memory:
        return AddressArgument(memory_.data());
      case Kind::Number:
        return static_cast<double>(arg.amount);
      case Kind::Boolean:
        return Value::Boolean(static_cast<uint32_t>(arg.amount));
      case Kind::Text:
        return NewString(arg.text);
      case Kind::PageText:
        return NewString({reinterpret_cast<const char*>(Page()), static_cast<size_t>(arg.amount)});
      case Kind::Top:
        return top_;
      case Kind::Sized:
        return sized_;
      case Kind::SizedOnPage:
        return sizedOnPage_;
      case Kind::FolderItem:
        return Value::Object(ValueType::FolderItem, folderItem_);
    }
    return Value();
  }

  std::vector<Value> Settle(const std::vector<Arg>& arguments) {
    std::vector<Value> values;
    for (const Arg& arg : arguments) values.push_back(Settle(arg));
    return values;
  }

  // Strings made for a call, released once it returns.
  Value NewString(std::string_view text) {
    strings_.push_back(host.NewString(text));
    return Value::Object(ValueType::String, strings_.back());
  }

  void ReleaseStrings() {
    for (ObjectRef string : strings_) host.Release(string);
    strings_.clear();
  }

  ObjectRef top_ = nullptr;
  ObjectRef sized_ = nullptr;
  ObjectRef sizedOnPage_ = nullptr;
  ObjectRef folderItem_ = nullptr;
  std::array<uint8_t, 16> memory_ = kMemoryFill;
  uint32_t masterPointer_ = 0;

 private:
  std::optional<TopPage> page_;
  std::vector<ObjectRef> strings_;
};

class PastTheTop : public TopOfMemory, public ::testing::WithParamInterface<TopCase> {
 protected:
  void ExpectNeutral(Neutral neutral, const Value& result) {
    switch (neutral) {
      case Neutral::NoResult:
        EXPECT_TRUE(result.IsNothing());
        return;
      case Neutral::ZeroDouble:
        EXPECT_EQ(result.AsDouble(), 0.0);
        return;
      case Neutral::Nil: {
        ObjectRef object = result.AsObject();
        EXPECT_EQ(object, nullptr);
        if (object != nullptr) host.Release(object);
        return;
      }
      case Neutral::ZeroAddress:
        EXPECT_EQ(result.AsInteger(), 0);
        return;
      case Neutral::SearchRefused:
        EXPECT_EQ(result.AsInteger(), kSearchRefused);
        return;
      case Neutral::CompareRefused:
        EXPECT_EQ(result.BooleanWord(), 1u);
        return;
      case Neutral::False:
        EXPECT_EQ(result.BooleanWord(), 0u);
        return;
      case Neutral::CopyOfTheSizedBlock:
        EXPECT_THAT(TakeBlock(result), Optional(kSix));
        return;
    }
  }
};

// Call and Assign check that nothing but a result object appears, and that
// no object is released.
TEST_P(PastTheTop, GivesTheNeutralResultAndTouchesNothing) {
  const TopCase& test = GetParam();
  if (CountsBits(test.member) && !BitOffsetsPassTheTop()) {
    GTEST_SKIP() << "the page lies too far below the top for bit offsets to pass it";
  }
  SCOPED_TRACE(Describe(test));
  const Value self = Settle(test.self);
  const std::vector<Value> arguments = Settle(test.arguments);
  const uint32_t masterPointer = masterPointer_;
  if (test.assigned) {
    const Value assigned = Settle(*test.assigned);
    Assign(self.AsObject(), test.member, arguments, assigned);
  } else {
    ExpectNeutral(test.neutral, Call(self.AsObject(), test.member, arguments));
  }
  ReleaseStrings();
  EXPECT_TRUE(PageHolds(kPageFill));
  EXPECT_EQ(host.BytesOf(sized_), kSix) << "the sized block changed";
  EXPECT_EQ(memory_, kMemoryFill) << "the raw memory changed";
  EXPECT_EQ(masterPointer_, masterPointer) << "the master pointer changed";
}

INSTANTIATE_TEST_SUITE_P(TopOfMemory, PastTheTop,
                         ::testing::ValuesIn(Joined({TransformCases(), FieldCases(), TextCases(),
                                                     SearchCases(), CopyCases(), SliceCases()})),
                         [](const auto& info) { return NameOf(info.param); });

// --- Ranges that end at the page's last byte, or touch nothing below the top

// Reverses bits `first` to `first + count - 1`, bit 0 being the 0x80 bit of byte 0.
void ReverseBits(Bytes& bytes, size_t first, size_t count) {
  auto mask = [](size_t bit) { return static_cast<uint8_t>(0x80 >> bit % 8); };
  for (size_t low = first, high = first + count - 1; low < high; ++low, --high) {
    if (((bytes[low / 8] & mask(low)) != 0) != ((bytes[high / 8] & mask(high)) != 0)) {
      bytes[low / 8] ^= mask(low);
      bytes[high / 8] ^= mask(high);
    }
  }
}

TEST_F(TopOfMemory, TransformsReachThePagesLastByte) {
  const struct {
    const char* member;
    std::vector<Value> arguments;
    void (*model)(Bytes& page);
  } kCases[] = {
      {"MirrorBytesZKT",
       {kPage - 6, 6},
       [](Bytes& page) { std::reverse(page.end() - 6, page.end()); }},
      {"SwapBytes16ZKT",
       {kPage - 4, 4},
       [](Bytes& page) {
         std::reverse(page.end() - 4, page.end() - 2);
         std::reverse(page.end() - 2, page.end());
       }},
      {"SwapBytes32ZKT",
       {kPage - 8, 8},
       [](Bytes& page) {
         std::reverse(page.end() - 8, page.end() - 4);
         std::reverse(page.end() - 4, page.end());
       }},
      {"InvertBytesZKT",
       {kPage - 3, 3},
       [](Bytes& page) {
         for (auto byte = page.end() - 3; byte != page.end(); ++byte) *byte = uint8_t(~*byte);
       }},
      {"FillBytesZKT",
       {kPage - 4, 4, 0x1AB},
       [](Bytes& page) { std::fill(page.end() - 4, page.end(), 0xAB); }},
      // From 64 bits on, 32 at a time from each end: the page's last word is
      // read and written whole.
      {"MirrorBitsZKT",
       {8 * (kPage - 8), 64},
       [](Bytes& page) { ReverseBits(page, 8 * (kPage - 8), 64); }},
      {"MirrorBitsZKT",
       {8 * kPage - 13, 13},
       [](Bytes& page) { ReverseBits(page, 8 * kPage - 13, 13); }},
  };
  for (const auto& test : kCases) {
    memcpy(Page(), kPageFill.data(), kPageFill.size());
    EXPECT_TRUE(Call(top_, test.member, test.arguments).IsNothing());
    Bytes expected = kPageFill;
    test.model(expected);
    EXPECT_TRUE(PageHolds(expected)) << test.member << "(" << test.arguments[0].AsInteger() << ", "
                                     << test.arguments[1].AsInteger() << ")";
  }
}

class LastFieldOfThePage : public TopOfMemory, public ::testing::WithParamInterface<FieldMember> {};

TEST_P(LastFieldOfThePage, IsWrittenAndReadBack) {
  const FieldMember& member = GetParam();
  const int32_t offset = kPage - member.width;
  constexpr uint32_t kValue = 0x01020304;
  const std::string text = std::to_string(kValue);
  if (member.decimalText) {
    ObjectRef string = host.NewString(text);
    Assign(top_, member.name, member.Arguments(offset), StringValue(string));
    host.Release(string);
  } else {
    Assign(top_, member.name, member.Arguments(offset), static_cast<double>(kValue));
  }

  Bytes field = Little(kValue);
  field.resize(static_cast<size_t>(member.width));
  if (member.IsBigEndian()) std::reverse(field.begin(), field.end());
  Bytes expected = kPageFill;
  std::copy(field.begin(), field.end(), expected.end() - member.width);
  EXPECT_TRUE(PageHolds(expected)) << member.Describe(offset);

  const Value read = Call(top_, member.name, member.Arguments(offset));
  if (member.decimalText) {
    EXPECT_EQ(TakeString(read), text) << member.Describe(offset);
  } else {
    EXPECT_EQ(read.AsDouble(), static_cast<double>(kValue)) << member.Describe(offset);
  }
}

INSTANTIATE_TEST_SUITE_P(TopOfMemory, LastFieldOfThePage, ::testing::ValuesIn(kFieldMembers),
                         [](const auto& info) {
                           const FieldMember& member = info.param;
                           const std::string name = member.name;
                           if (!member.littleEndian) return name;
                           return name + (member.IsBigEndian() ? "_Big" : "_Little");
                         });

TEST_F(TopOfMemory, AddressesRunUpToTheLastByteOfMemory) {
  const int32_t page = AddressArgument(Page());
  ASSERT_LT(page, 0) << "an address above 2^31 is a negative Integer";
  EXPECT_EQ(Call(top_, "AddressZKT", {0}).AsInteger(), page);
  EXPECT_EQ(Call(top_, "AddressZKT", {kPage - 1}).AsInteger(), AddressArgument(Page() + kPage - 1));
  // An address touches nothing, so one past the page but below the top is given too.
  EXPECT_EQ(static_cast<uint32_t>(Call(top_, "AddressZKT", {Room() - 1}).AsInteger()), 0xFFFFFFFFu);
}

TEST_F(TopOfMemory, TextAndCodesAtThePagesEnd) {
  EXPECT_EQ(TakeString(Call(top_, "GetStringZKT", {kPage - 4, 4})),
            std::string(kPageFill.end() - 4, kPageFill.end()));

  ObjectRef hello = host.NewString("HELLO");
  Call(top_, "SetStringZKT", {Value::Object(ValueType::String, hello), kPage - 5});
  host.Release(hello);
  Bytes expected = kPageFill;
  memcpy(expected.data() + kPage - 5, "HELLO", 5);
  EXPECT_TRUE(PageHolds(expected));

  ObjectRef code = host.NewString("ABCD");
  Assign(top_, "OSTypeZKT", {kPage - 4}, Value::Object(ValueType::String, code));
  host.Release(code);
  memcpy(expected.data() + kPage - 4, "DCBA", 4);
  EXPECT_TRUE(PageHolds(expected));
  EXPECT_EQ(TakeString(Call(top_, "OSTypeZKT", {kPage - 4})), "ABCD");
}

TEST_F(TopOfMemory, AnFSSpecRecordInThePagesLastSeventyBytes) {
  Assign(top_, "FSSpecZKT", {kPage - kFSSpec}, Value::Object(ValueType::FolderItem, folderItem_));
  const Bytes page = PageBytes();
  EXPECT_TRUE(std::equal(kPageFill.begin(), kPageFill.end() - kFSSpec, page.begin()))
      << "nothing before the record changes";
  ObjectRef read = Call(top_, "FSSpecZKT", {kPage - kFSSpec}).AsObject();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(host.SpecOf(read), kNotes);
  host.Release(read);
}

TEST_F(TopOfMemory, APatternAtThePagesEndIsFound) {
  // 03 04 05 06 end the page; the sized block holds them from its byte 2.
  memcpy(Page() + kPage - 4, kSix.data() + 2, 4);
  ObjectRef pattern = host.NewString(std::string_view("\x03\x04\x05\x06", 4));
  const Value text = Value::Object(ValueType::String, pattern);
  EXPECT_EQ(Call(top_, "FindStringZKT", {kPage - 96, 96, text}).AsInteger(), kPage - 4);
  host.Release(pattern);
  EXPECT_EQ(Call(top_, "FindBytesZKT", {kPage - 96, 96, sized_, 2, 4}).AsInteger(), kPage - 4);
  EXPECT_EQ(Call(top_, "FindBytesZKT", {kPage - 4, 4, top_, kPage - 4, 4}).AsInteger(), kPage - 4);
  EXPECT_EQ(Call(sized_, "FindBytesZKT", {0, 0, top_, kPage - 2, 2}).AsInteger(), 4)
      << "05 06, the page's last two bytes, lie at 4 in the sized block";
}

// A searched range is cut at the top of memory, as at a sized block's end.
// The search stops where a scan trying one position after another stops, at
// its first match, so a match that ends the page is found however far the
// range runs, though the memory above the page may not be mapped.
TEST_F(TopOfMemory, ASearchRangeIsCutAtTheTop) {
  memcpy(Page() + kPage - 4, kSix.data() + 2, 4);
  const Bytes head(kPageFill.begin(), kPageFill.begin() + 3);
  for (const int32_t maxBytes : {Room() + 1, kIntMax - kPage, kIntMax}) {
    SCOPED_TRACE(maxBytes);
    EXPECT_EQ(FindString(top_, 0, maxBytes, head), 0);
    EXPECT_EQ(Call(top_, "FindBytesZKT", {0, maxBytes, top_, 0, 3}).AsInteger(), 0);
  }
  for (const int32_t maxBytes : {Room() - kPage + 96, kIntMax - kPage}) {
    SCOPED_TRACE(maxBytes);
    EXPECT_EQ(FindString(top_, kPage - 96, maxBytes, {3, 4, 5, 6}), kPage - 4);
    EXPECT_EQ(Call(top_, "FindBytesZKT", {kPage - 96, maxBytes, sized_, 2, 4}).AsInteger(),
              kPage - 4);
    EXPECT_EQ(Call(top_, "FindBytesZKT", {kPage - 96, maxBytes, top_, kPage - 4, 4}).AsInteger(),
              kPage - 4);
  }
  EXPECT_TRUE(PageHolds([] {
    Bytes expected = kPageFill;
    std::copy(kSix.begin() + 2, kSix.end(), expected.end() - 4);
    return expected;
  }()));
}

// The page's byte pairs repeat every 256 bytes, so a pattern that starts with
// the page's first byte and then differs from its second fails at its second
// byte wherever it is tried. With so long a pattern that every position left
// below the top lies on the page, the search tries them all there and reads
// nothing above it. Where the page ends at the top, a short pattern covers the
// whole page.
TEST_F(TopOfMemory, ASearchUpToTheTopFindsNoMatchWithoutReadingAboveThePage) {
  const int64_t patternLength = int64_t{Room()} - kPage + 64;
  if (patternLength > (int64_t{1} << 20)) GTEST_SKIP() << "the page lies too far below the top";
  Bytes absent(static_cast<size_t>(patternLength), 0x55);
  absent[0] = kPageFill[0];
  absent[1] = static_cast<uint8_t>(~kPageFill[1]);
  std::vector<Bytes> patterns = {absent};
  if (Room() == kPage) patterns.push_back(Bytes(absent.begin(), absent.begin() + 2));
  for (const Bytes& pattern : patterns) {
    SCOPED_TRACE(pattern.size());
    EXPECT_EQ(FindString(top_, 0, kIntMax, pattern), -1);
    ObjectRef target = host.NewBlock(pattern);
    EXPECT_EQ(Call(top_, "FindBytesZKT", {0, kIntMax, target, 0, 0}).AsInteger(), -1);
    host.Release(target);
  }
  EXPECT_TRUE(PageHolds(kPageFill));
}

// On a block lying above 2^31 a range to the largest Integer runs past the
// top; it is searched as it would be on a block lying low.
TEST_F(TopOfMemory, ABlockAbove2GiBIsSearchedAsOneBelow) {
  ASSERT_LT(AddressArgument(Page()), 0) << "an address above 2^31 is a negative Integer";
  memcpy(Page(), "ABC", 3);
  EXPECT_EQ(FindString(top_, 0, kIntMax, {'C'}), 2);
  EXPECT_EQ(FindString(top_, 0, kIntMax, {'B', 'C'}), 1);
  EXPECT_EQ(Call(top_, "FindBytesZKT", {0, kIntMax, top_, 1, 2}).AsInteger(), 1);
}

TEST_F(TopOfMemory, BytesMoveBetweenThePagesEndAndOtherBlocks) {
  ObjectRef other = host.NewBlock(Bytes(6, 0xEE));
  Call(top_, "CopyBytesZKT", {kPage - 6, 6, other, 0});
  EXPECT_EQ(host.BytesOf(other), LastBytes(kPageFill, 6));

  Bytes expected = kPageFill;
  Call(sized_, "CopyBytesZKT", {0, 6, top_, kPage - 6});
  std::copy(kSix.begin(), kSix.end(), expected.end() - 6);
  Call(top_, "CopyBytesZKT", {kPage - 6, 6, 0});
  std::copy(kSix.begin(), kSix.end(), expected.begin());
  EXPECT_TRUE(PageHolds(expected));

  EXPECT_EQ(Call(top_, "BytesEqualZKT", {kPage - 6, 6, sized_, 0}).BooleanWord(), 0u);
  EXPECT_EQ(Call(top_, "BytesEqualZKT", {0, 6, top_, kPage - 6}).BooleanWord(), 0u);
  host.Release(other);
}

TEST_F(TopOfMemory, RawMemoryAndHandlesReachThePagesEnd) {
  ObjectRef other = host.NewBlock(Bytes(6, 0xEE));
  Call(top_, "CopyBytesToMacPtrZKT", {kPage - 16, 16, AddressArgument(memory_.data())});
  EXPECT_TRUE(std::equal(memory_.begin(), memory_.end(), kPageFill.end() - 16));
  Call(other, "CopyBytesFromMacPtrZKT", {AddressArgument(Page() + kPage - 6), 6, 0});
  EXPECT_EQ(host.BytesOf(other), LastBytes(kPageFill, 6));

  // A pointer whose range ends at the page's last byte.
  Bytes expected = kPageFill;
  Call(sized_, "CopyBytesToMacPtrZKT", {0, 6, AddressArgument(Page() + kPage - 6)});
  std::copy(kSix.begin(), kSix.end(), expected.end() - 6);
  EXPECT_TRUE(PageHolds(expected));

  // The same through a handle: the page's first bytes to its end, and back into the other block.
  masterPointer_ = static_cast<uint32_t>(AddressArgument(Page() + kPage - 6));
  Call(top_, "CopyBytesToMacHandleZKT", {0, 6, AddressArgument(&masterPointer_)});
  std::copy(kPageFill.begin(), kPageFill.begin() + 6, expected.end() - 6);
  EXPECT_TRUE(PageHolds(expected));
  Call(other, "CopyBytesFromMacHandleZKT", {AddressArgument(&masterPointer_), 6, 0});
  EXPECT_EQ(host.BytesOf(other), Bytes(kPageFill.begin(), kPageFill.begin() + 6));
  host.Release(other);
}

TEST_F(TopOfMemory, StridedCopiesReachThePagesLastByte) {
  Bytes expected = kPageFill;
  EXPECT_TRUE(Call(top_, "CopyNthBytesZKT", {sized_, 0, kPage - 2, 1, 2, 2}).AsBoolean());
  expected[kPage - 2] = 1;
  expected[kPage - 1] = 3;
  // The low half of 06 into the page's last four bits.
  EXPECT_TRUE(Call(top_, "CopyNthBitsZKT", {sized_, 44, 8 * kPage - 4, 4, 0, 1}).AsBoolean());
  expected[kPage - 1] = 0x06;
  EXPECT_TRUE(PageHolds(expected));

  EXPECT_TRUE(Call(sized_, "CopyNthBytesZKT", {top_, kPage - 3, 0, 1, 1, 3}).AsBoolean());
  EXPECT_TRUE(Call(sized_, "CopyNthBitsZKT", {top_, 8 * kPage - 8, 24, 8, 0, 1}).AsBoolean());
  EXPECT_EQ(host.BytesOf(sized_), Bytes({expected[kPage - 3], 1, 6, 6, 5, 6}));
}

TEST_F(TopOfMemory, ARangeOfNoBytesAtTheLastByteOfMemoryIsAccepted) {
  // Nothing is read or written, and the range ends below the top.
  EXPECT_EQ(Call(top_, "BytesEqualZKT", {Room() - 1, 0, sized_, 0}).BooleanWord(), 0u);
  EXPECT_EQ(Call(sized_, "BytesEqualZKT", {0, 0, top_, Room() - 1}).BooleanWord(), 0u);
  EXPECT_TRUE(Call(top_, "CopyNthBytesZKT", {sized_, 0, Room() - 1, 0, 0, 1}).AsBoolean());
  EXPECT_TRUE(Call(sized_, "CopyNthBytesZKT", {top_, Room() - 1, 0, 0, 0, 1}).AsBoolean());
  if (BitOffsetsPassTheTop()) {
    EXPECT_TRUE(Call(top_, "CopyNthBitsZKT", {sized_, 0, 8 * (Room() - 1), 0, 0, 1}).AsBoolean());
    EXPECT_TRUE(Call(sized_, "CopyNthBitsZKT", {top_, 8 * (Room() - 1), 0, 0, 0, 1}).AsBoolean());
  }
  EXPECT_TRUE(PageHolds(kPageFill));
  EXPECT_EQ(host.BytesOf(sized_), kSix);
}

TEST_F(TopOfMemory, ASizedBlockOverThePagesEndIsSliced) {
  ObjectRef end = host.NewBlockOver(Page() + kPage - 6, 6);
  EXPECT_THAT(TakeBlock(Call(end, "LeftZKT", {6})), Optional(LastBytes(kPageFill, 6)));
  EXPECT_THAT(TakeBlock(Call(end, "RightZKT", {2})), Optional(LastBytes(kPageFill, 2)));
  EXPECT_THAT(TakeBlock(Call(end, "MidZKT", {4, 2})), Optional(LastBytes(kPageFill, 2)));
  EXPECT_THAT(TakeBlock(Call(end, "AppendZKT", {top_})), Optional(LastBytes(kPageFill, 6)));
  host.Release(end);
}

}  // namespace

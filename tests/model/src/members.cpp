// The table of members, as the host is given them, and the one entry that
// runs any of them.
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "call_context.h"

namespace zkt_model {

namespace {

using enum Type;

// The registered texts, case included, in the order of the host's tables.
const std::vector<MemberInfo> kMembers = {
    {Member::MirrorBytesZKT,
     "MirrorBytesZKT",
     Form::Method,
     "MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)",
     {Integer, Integer},
     Nothing},
    {Member::MirrorBitsZKT,
     "MirrorBitsZKT",
     Form::Method,
     "MirrorBitsZKT(offsetBit as Integer, lengthBit as integer)",
     {Integer, Integer},
     Nothing},
    {Member::AddressZKT,
     "AddressZKT",
     Form::Method,
     "AddressZKT(offset as Integer) as Integer",
     {Integer},
     Integer},
    {Member::OSTypeZKT,
     "OSTypeZKT",
     Form::Method,
     "OSTypeZKT(offset as Integer) as String",
     {Integer},
     String},
    {Member::SetOSTypeZKT,
     "OSTypeZKT",
     Form::Setter,
     "OSTypeZKT(offset as Integer) as String",
     {Integer, String},
     Nothing},
    {Member::GetStringZKT,
     "GetStringZKT",
     Form::Method,
     "GetStringZKT(offset as Integer, numBytes as Integer) as String",
     {Integer, Integer},
     String},
    {Member::SetStringZKT,
     "SetStringZKT",
     Form::Method,
     "SetStringZKT(str as String, offset as Integer)",
     {String, Integer},
     Nothing},
    {Member::ULongZKT,
     "ULongZKT",
     Form::Method,
     "ULongZKT(offset as Integer) as Double",
     {Integer},
     Double},
    {Member::SetULongZKT,
     "ULongZKT",
     Form::Setter,
     "ULongZKT(offset as Integer) as Double",
     {Integer, Double},
     Nothing},
    {Member::Int64StrZKT,
     "Int64StrZKT",
     Form::Method,
     "Int64StrZKT(offset as Integer) as String",
     {Integer},
     String},
    {Member::SetInt64StrZKT,
     "Int64StrZKT",
     Form::Setter,
     "Int64StrZKT(offset as Integer) as String",
     {Integer, String},
     Nothing},
    {Member::Int64DoubleZKT,
     "Int64DoubleZKT",
     Form::Method,
     "Int64DoubleZKT(offset as Integer) as Double",
     {Integer},
     Double},
    {Member::SetInt64DoubleZKT,
     "Int64DoubleZKT",
     Form::Setter,
     "Int64DoubleZKT(offset as Integer) as Double",
     {Integer, Double},
     Nothing},
    {Member::UInt64StrZKT,
     "UInt64StrZKT",
     Form::Method,
     "UInt64StrZKT(offset as Integer) as String",
     {Integer},
     String},
    {Member::SetUInt64StrZKT,
     "UInt64StrZKT",
     Form::Setter,
     "UInt64StrZKT(offset as Integer) as String",
     {Integer, String},
     Nothing},
    {Member::UInt64DoubleZKT,
     "UInt64DoubleZKT",
     Form::Method,
     "UInt64DoubleZKT(offset as Integer) as Double",
     {Integer},
     Double},
    {Member::SetUInt64DoubleZKT,
     "UInt64DoubleZKT",
     Form::Setter,
     "UInt64DoubleZKT(offset as Integer) as Double",
     {Integer, Double},
     Nothing},
    {Member::ULongEndianZKT,
     "ULongEndianZKT",
     Form::Method,
     "ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean},
     Double},
    {Member::SetULongEndianZKT,
     "ULongEndianZKT",
     Form::Setter,
     "ULongEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean, Double},
     Nothing},
    {Member::Int64StrEndianZKT,
     "Int64StrEndianZKT",
     Form::Method,
     "Int64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String",
     {Integer, Boolean},
     String},
    {Member::SetInt64StrEndianZKT,
     "Int64StrEndianZKT",
     Form::Setter,
     "Int64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String",
     {Integer, Boolean, String},
     Nothing},
    {Member::Int64DoubleEndianZKT,
     "Int64DoubleEndianZKT",
     Form::Method,
     "Int64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean},
     Double},
    {Member::SetInt64DoubleEndianZKT,
     "Int64DoubleEndianZKT",
     Form::Setter,
     "Int64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean, Double},
     Nothing},
    {Member::UInt64StrEndianZKT,
     "UInt64StrEndianZKT",
     Form::Method,
     "UInt64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String",
     {Integer, Boolean},
     String},
    {Member::SetUInt64StrEndianZKT,
     "UInt64StrEndianZKT",
     Form::Setter,
     "UInt64StrEndianZKT(offset as Integer, LittleEndian as boolean) as String",
     {Integer, Boolean, String},
     Nothing},
    {Member::UInt64DoubleEndianZKT,
     "UInt64DoubleEndianZKT",
     Form::Method,
     "UInt64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean},
     Double},
    {Member::SetUInt64DoubleEndianZKT,
     "UInt64DoubleEndianZKT",
     Form::Setter,
     "UInt64DoubleEndianZKT(offset as Integer, LittleEndian as boolean) as Double",
     {Integer, Boolean, Double},
     Nothing},
    {Member::SwapBytesZKT,
     "SwapBytesZKT",
     Form::Method,
     "SwapBytesZKT(offset as Integer, numBytes as Integer)",
     {Integer, Integer},
     Nothing},
    {Member::SwapBytes16ZKT,
     "SwapBytes16ZKT",
     Form::Method,
     "SwapBytes16ZKT(offset as Integer, numBytes as Integer)",
     {Integer, Integer},
     Nothing},
    {Member::SwapBytes32ZKT,
     "SwapBytes32ZKT",
     Form::Method,
     "SwapBytes32ZKT(offset as Integer, numBytes as Integer)",
     {Integer, Integer},
     Nothing},
    {Member::BytesEqualZKT,
     "BytesEqualZKT",
     Form::Method,
     "BytesEqualZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as "
     "Integer) as Boolean",
     {Integer, Integer, MemoryBlock, Integer},
     Boolean},
    {Member::CopyBytesWithinZKT,
     "CopyBytesZKT",
     Form::Method,
     "CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destOfs as Integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::CopyBytesToBlockZKT,
     "CopyBytesZKT",
     Form::Method,
     "CopyBytesZKT(srcOfs as Integer, numBytes as Integer, destBlk as MemoryBlock, destOfs as "
     "Integer)",
     {Integer, Integer, MemoryBlock, Integer},
     Nothing},
    {Member::CopyBytesToMacPtrZKT,
     "CopyBytesToMacPtrZKT",
     Form::Method,
     "CopyBytesToMacPtrZKT(srcOfs as Integer, numBytes as Integer, destPtr as Integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::CopyBytesFromMacPtrZKT,
     "CopyBytesFromMacPtrZKT",
     Form::Method,
     "CopyBytesFromMacPtrZKT(srcPtr as Integer, numBytes as Integer, destOfs as Integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::CopyBytesToMacHandleZKT,
     "CopyBytesToMacHandleZKT",
     Form::Method,
     "CopyBytesToMacHandleZKT(srcOfs as Integer, numBytes as Integer, destHandle as Integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::CopyBytesFromMacHandleZKT,
     "CopyBytesFromMacHandleZKT",
     Form::Method,
     "CopyBytesFromMacHandleZKT(srcHandle as Integer, numBytes as Integer, destOfs as Integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::FindStringZKT,
     "FindStringZKT",
     Form::Method,
     "FindStringZKT(srcOfs as Integer, maxBytes as Integer, target as String) as Integer",
     {Integer, Integer, String},
     Integer},
    {Member::FindBytesZKT,
     "FindBytesZKT",
     Form::Method,
     "FindBytesZKT(srcOfs as Integer, maxBytes as Integer, target as MemoryBlock, targOfs as "
     "Integer, targLen as Integer) as Integer",
     {Integer, Integer, MemoryBlock, Integer, Integer},
     Integer},
    {Member::FSSpecZKT,
     "FSSpecZKT",
     Form::Method,
     "FSSpecZKT(offset as Integer) as FolderItem",
     {Integer},
     FolderItem},
    {Member::SetFSSpecZKT,
     "FSSpecZKT",
     Form::Setter,
     "FSSpecZKT(offset as Integer) as FolderItem",
     {Integer, FolderItem},
     Nothing},
    {Member::MidToEndZKT,
     "MidZKT",
     Form::Method,
     "MidZKT(offset as integer) as Memoryblock",
     {Integer},
     MemoryBlock},
    {Member::MidZKT,
     "MidZKT",
     Form::Method,
     "MidZKT(offset As Integer, length As Integer) as Memoryblock",
     {Integer, Integer},
     MemoryBlock},
    {Member::LeftZKT,
     "LeftZKT",
     Form::Method,
     "LeftZKT(length as integer) as Memoryblock",
     {Integer},
     MemoryBlock},
    {Member::RightZKT,
     "RightZKT",
     Form::Method,
     "RightZKT(length As Integer) as Memoryblock",
     {Integer},
     MemoryBlock},
    {Member::AppendZKT,
     "AppendZKT",
     Form::Method,
     "AppendZKT(other as Memoryblock) as Memoryblock",
     {MemoryBlock},
     MemoryBlock},
    {Member::FillBytesZKT,
     "FillBytesZKT",
     Form::Method,
     "FillBytesZKT(offset as integer, count as integer, value as integer)",
     {Integer, Integer, Integer},
     Nothing},
    {Member::InvertBytesZKT,
     "InvertBytesZKT",
     Form::Method,
     "InvertBytesZKT(offset as integer, count as integer)",
     {Integer, Integer},
     Nothing},
    {Member::CopyNthBytesZKT,
     "CopyNthBytesZKT",
     Form::Method,
     "CopyNthBytesZKT(source as memoryblock, SourceOffsetBytes as integer, DestinationOffsetBytes "
     "as integer, ByteCount as integer, StepCount as integer, NumberOfSteps as integer) as boolean",
     {MemoryBlock, Integer, Integer, Integer, Integer, Integer},
     Boolean},
    {Member::CopyNthBitsZKT,
     "CopyNthBitsZKT",
     Form::Method,
     "CopyNthBitsZKT(source as memoryblock, SourceOffsetBits as integer, DestinationOffsetBits as "
     "integer, BitCount as integer, StepCount as integer, NumberOfSteps as integer) as boolean",
     {MemoryBlock, Integer, Integer, Integer, Integer, Integer},
     Boolean},
    {Member::BytesZKT, "BytesZKT", Form::Getter, "Integer", {}, Integer},
    {Member::Close, "Close", Form::ClassMethod, "Close", {}, Nothing},
    {Member::Create,
     "Create",
     Form::ClassMethod,
     "Create(size as integer) as boolean",
     {Integer},
     Boolean},
    {Member::Destructor, "destructor", Form::Destructor, "", {}, Nothing},
    {Member::AddressProperty, "Address", Form::Field, "Integer", {}, Integer},
    {Member::SizeProperty, "Size", Form::Field, "Integer", {}, Integer},
    {Member::MemoryProperty, "Memory", Form::Field, "Memoryblock", {}, MemoryBlock},
    {Member::NewMemoryBlockFromPtrZKT,
     "NewMemoryBlockFromPtrZKT",
     Form::Global,
     "NewMemoryBlockFromPtrZKT(ptr as integer) as memoryblock",
     {Integer},
     MemoryBlock},
};

// A LittleEndian Boolean is True when its low 8 bits are nonzero.
bool IsLittleEndian(uint32_t booleanWord) { return (booleanWord & 0xFF) != 0; }

using Arguments = std::span<const Value>;
// A member's model, given its arguments as declared.
using Runner = Value (*)(CallContext& call, ObjectId self, Arguments arguments);

// An argument as a model's parameter of that type takes it: an Integer or
// an object.
template <typename Parameter>
Parameter Take(const Value& argument);
// An Integer argument is taken from `integer` as it stands, with no look at its type, because
// CheckArguments has already matched each argument to the member's declared types. The primary
// template has no body, so a model with a parameter of some other type, such as double, does not
// build through Declared and needs a runner written by hand.
template <>
int32_t Take<int32_t>(const Value& argument) {
  return argument.integer;
}
// One form serves String, MemoryBlock and FolderItem arguments, since each is held as an object
// id. The id goes on without its type, and a nil object is passed through as the id it carries.
// ObjectId must stay a type distinct from int32_t, or the two specializations would collide.
template <>
ObjectId Take<ObjectId>(const Value& argument) {
  return argument.object;
}

// The runner of a model whose parameters after the call and self are the
// member's declared arguments, in order. A model without a result gives none.
template <auto model>
struct Declared;
// Matching on the function's type splits it into Result and Parameters, so a row needs only the
// model's name. The model must begin with the call and self. For CopyBytesZKT the remaining
// parameters are two Integers, an object and an Integer, in the order of its row in kMembers.
// Models with another shape, such as TransformBytes, get their own runners below.
template <typename Result, typename... Parameters,
          Result (*model)(CallContext&, ObjectId, Parameters...)>
struct Declared<model> {
  static Value Run(CallContext& call, ObjectId self, Arguments arguments) {
    // The sequence holds 0 to n - 1 for n parameters, one position in `arguments` for each. For a
    // model with no parameters it is empty and `arguments` is never indexed.
    return Apply(call, self, arguments, std::index_sequence_for<Parameters...>());
  }

  // The packs `index` and Parameters expand in step, so parameter i is taken from argument i. The
  // model must have as many parameters as its row in kMembers lists: CheckArguments compares the
  // arguments with that row, not with the model, and a longer model would index past the span.
  template <size_t... index>
  static Value Apply(CallContext& call, ObjectId self, Arguments arguments,
                     std::index_sequence<index...>) {
    // The test has to be made at compile time. Returning a void expression from a function that
    // returns Value does not compile, and `if constexpr` drops that branch for models without a
    // result.
    if constexpr (std::is_void_v<Result>) {
      model(call, self, Take<Parameters>(arguments[index])...);
      return Value();
    } else {
      return model(call, self, Take<Parameters>(arguments[index])...);
    }
  }
};
// Naming kDeclared<MidZKT> instantiates Run for that model and yields its address as a constant.
// This lets kRunners be constexpr, which the static_assert on its order depends on.
template <auto model>
constexpr Runner kDeclared = Declared<model>::Run;

// The transforms take (offset, count), and the fill its value after them.
template <Transform transform>
Value Transforms(CallContext& call, ObjectId self, Arguments a) {
  // The third argument is read for Fill alone. The other transforms are declared with two
  // arguments, so a[2] would lie past the end of the span. FillBytesZKT with (4, 3, 255) becomes
  // offset 4, count 3, value 255, while InvertBytesZKT with (4, 3) passes a value of 0.
  const int32_t value = transform == Transform::Fill ? a[2].integer : 0;
  TransformBytes(call, transform, self, a[0].integer, a[1].integer, value);
  return Value();
}

// A field member is little-endian, or takes its order as the Boolean after
// the offset; a setter's value comes last.
enum class Order { Plain, Argument };
// For Order::Plain the `||` stops before a[1] is read. That matters because a plain getter has no
// a[1], and in a plain setter such as SetULongZKT a[1] is the value to store and not a Boolean.
template <Order order>
bool LittleEndianOf(Arguments a) {
  return order == Order::Plain || IsLittleEndian(a[1].word);
}

// The format and the order are template arguments, so this one body serves the six members that
// return a Double: three formats, each in a plain and an endian form. The offset is the first
// argument in all of them.
template <FieldFormat format, Order order>
Value ReadsNumber(CallContext& call, ObjectId self, Arguments a) {
  return ReadNumber(call, self, a[0].integer, format, LittleEndianOf<order>(a));
}

// The value is taken with back() because its position depends on the order. SetULongZKT has it at
// a[1], after the offset, and SetULongEndianZKT has it at a[2], after the Boolean. CheckArguments
// has made sure that the last argument is a Double.
template <FieldFormat format, Order order>
Value WritesNumber(CallContext& call, ObjectId self, Arguments a) {
  WriteNumber(call, self, a[0].integer, format, LittleEndianOf<order>(a), a.back().number);
  return Value();
}

// The signed and unsigned members differ only in how the same 8 bytes are turned into text: eight
// bytes of 0xFF read as -1 when signed and as 18446744073709551615 when unsigned.
template <bool isSigned, Order order>
Value ReadsDecimal(CallContext& call, ObjectId self, Arguments a) {
  return ReadDecimal(call, self, a[0].integer, isSigned, LittleEndianOf<order>(a));
}

// The text is handed over as an object id and not as characters, which leaves WriteDecimal to
// decide when the String is read. As with WritesNumber, it is the last argument whether or not a
// Boolean comes before it.
template <bool isSigned, Order order>
Value WritesDecimal(CallContext& call, ObjectId self, Arguments a) {
  WriteDecimal(call, self, a[0].integer, isSigned, LittleEndianOf<order>(a), a.back().object);
  return Value();
}

// The form without a destination block is the general copy with self as both source and
// destination. Arguments (0, 4, 8) copy 4 bytes from offset 0 to offset 8 of the same block, and
// self has to be slotted in before the last offset. Source and destination may therefore overlap,
// and CopyBytesZKT has to cope with that.
Value CopyBytesWithin(CallContext& call, ObjectId self, Arguments a) {
  CopyBytesZKT(call, self, a[0].integer, a[1].integer, self, a[2].integer);
  return Value();
}

// These members are declared without parameters, so the arguments are left unnamed. Which field to
// read is fixed by the row in kRunners.
template <BufferField field>
Value ReadsBufferField(CallContext& call, ObjectId self, Arguments) {
  return ReadBufferField(call, self, field);
}

// A global function has no object to act on, so the self given to Call is ignored. The model takes
// no self either, which is why kDeclared cannot wrap it.
Value NewMemoryBlockFromPtr(CallContext& call, ObjectId, Arguments a) {
  return NewMemoryBlockFromPtrZKT(call, a[0].integer);
}

// These two names stand for the isSigned argument of the decimal runners, so that a row in
// kRunners does not show a bare true or false.
constexpr bool kSigned = true;
constexpr bool kUnsigned = false;

// The runner is found by position, so `member` plays no part in a call. It is there for
// EveryMemberInOrder to compare with the position of the row.
struct MemberRunner {
  Member member;
  Runner run;
};

// One row per member, in the order of Member.
constexpr MemberRunner kRunners[] = {
    {Member::MirrorBytesZKT, Transforms<Transform::MirrorBytes>},
    {Member::MirrorBitsZKT, kDeclared<MirrorBitsZKT>},
    {Member::AddressZKT, kDeclared<AddressZKT>},
    {Member::OSTypeZKT, kDeclared<OSTypeZKT>},
    {Member::SetOSTypeZKT, kDeclared<SetOSTypeZKT>},
    {Member::GetStringZKT, kDeclared<GetStringZKT>},
    {Member::SetStringZKT, kDeclared<SetStringZKT>},
    {Member::ULongZKT, ReadsNumber<FieldFormat::UInt32, Order::Plain>},
    {Member::SetULongZKT, WritesNumber<FieldFormat::UInt32, Order::Plain>},
    {Member::Int64StrZKT, ReadsDecimal<kSigned, Order::Plain>},
    {Member::SetInt64StrZKT, WritesDecimal<kSigned, Order::Plain>},
    {Member::Int64DoubleZKT, ReadsNumber<FieldFormat::Int64, Order::Plain>},
    {Member::SetInt64DoubleZKT, WritesNumber<FieldFormat::Int64, Order::Plain>},
    {Member::UInt64StrZKT, ReadsDecimal<kUnsigned, Order::Plain>},
    {Member::SetUInt64StrZKT, WritesDecimal<kUnsigned, Order::Plain>},
    {Member::UInt64DoubleZKT, ReadsNumber<FieldFormat::UInt64, Order::Plain>},
    {Member::SetUInt64DoubleZKT, WritesNumber<FieldFormat::UInt64, Order::Plain>},
    {Member::ULongEndianZKT, ReadsNumber<FieldFormat::UInt32, Order::Argument>},
    {Member::SetULongEndianZKT, WritesNumber<FieldFormat::UInt32, Order::Argument>},
    {Member::Int64StrEndianZKT, ReadsDecimal<kSigned, Order::Argument>},
    {Member::SetInt64StrEndianZKT, WritesDecimal<kSigned, Order::Argument>},
    {Member::Int64DoubleEndianZKT, ReadsNumber<FieldFormat::Int64, Order::Argument>},
    {Member::SetInt64DoubleEndianZKT, WritesNumber<FieldFormat::Int64, Order::Argument>},
    {Member::UInt64StrEndianZKT, ReadsDecimal<kUnsigned, Order::Argument>},
    {Member::SetUInt64StrEndianZKT, WritesDecimal<kUnsigned, Order::Argument>},
    {Member::UInt64DoubleEndianZKT, ReadsNumber<FieldFormat::UInt64, Order::Argument>},
    {Member::SetUInt64DoubleEndianZKT, WritesNumber<FieldFormat::UInt64, Order::Argument>},
    {Member::SwapBytesZKT, Transforms<Transform::MirrorBytes>},
    {Member::SwapBytes16ZKT, Transforms<Transform::SwapBytes16>},
    {Member::SwapBytes32ZKT, Transforms<Transform::SwapBytes32>},
    {Member::BytesEqualZKT, kDeclared<BytesEqualZKT>},
    {Member::CopyBytesWithinZKT, CopyBytesWithin},
    {Member::CopyBytesToBlockZKT, kDeclared<CopyBytesZKT>},
    {Member::CopyBytesToMacPtrZKT, kDeclared<CopyBytesToMacPtrZKT>},
    {Member::CopyBytesFromMacPtrZKT, kDeclared<CopyBytesFromMacPtrZKT>},
    {Member::CopyBytesToMacHandleZKT, kDeclared<CopyBytesToMacHandleZKT>},
    {Member::CopyBytesFromMacHandleZKT, kDeclared<CopyBytesFromMacHandleZKT>},
    {Member::FindStringZKT, kDeclared<FindStringZKT>},
    {Member::FindBytesZKT, kDeclared<FindBytesZKT>},
    {Member::FSSpecZKT, kDeclared<FSSpecZKT>},
    {Member::SetFSSpecZKT, kDeclared<SetFSSpecZKT>},
    {Member::MidToEndZKT, kDeclared<MidToEndZKT>},
    {Member::MidZKT, kDeclared<MidZKT>},
    {Member::LeftZKT, kDeclared<LeftZKT>},
    {Member::RightZKT, kDeclared<RightZKT>},
    {Member::AppendZKT, kDeclared<AppendZKT>},
    {Member::FillBytesZKT, Transforms<Transform::Fill>},
    {Member::InvertBytesZKT, Transforms<Transform::Invert>},
    {Member::CopyNthBytesZKT, kDeclared<CopyNthBytesZKT>},
    {Member::CopyNthBitsZKT, kDeclared<CopyNthBitsZKT>},
    {Member::BytesZKT, kDeclared<BytesZKT>},
    {Member::Close, kDeclared<Close>},
    {Member::Create, kDeclared<Create>},
    {Member::Destructor, kDeclared<Destructor>},
    {Member::AddressProperty, ReadsBufferField<BufferField::Address>},
    {Member::SizeProperty, ReadsBufferField<BufferField::Size>},
    {Member::MemoryProperty, ReadsBufferField<BufferField::Memory>},
    {Member::NewMemoryBlockFromPtrZKT, NewMemoryBlockFromPtr},
};

// Evaluated by the compiler, this ties the position of each row to the number of its member. The
// count comes from NewMemoryBlockFromPtrZKT, so that enumerator must remain the last one in
// Member, and the enumerators must run from 0 without gaps.
constexpr bool EveryMemberInOrder() {
  constexpr size_t kCount = static_cast<size_t>(Member::NewMemoryBlockFromPtrZKT) + 1;
  // The sizes are compared first so that the loop never reads past a table that is too short. A
  // row too many is caught here as well, which the loop alone would miss.
  if (std::size(kRunners) != kCount) return false;
  for (size_t i = 0; i < kCount; ++i) {
    // This catches rows that are swapped or repeated while the count is still right.
    if (kRunners[i].member != static_cast<Member>(i)) return false;
  }
  return true;
}
// Without this check, a row out of place would make Dispatch run another member's model, with
// arguments checked against the wrong declaration.
static_assert(EveryMemberInOrder(), "kRunners has one row per member, in the order of Member");

// Runs `member` with its arguments taken as declared.
Value Dispatch(CallContext& call, Member member, ObjectId self, Arguments arguments) {
  // The index is not checked here. Call has already looked the member up with InfoOf, which throws
  // for a value that has no row in kMembers, and the static_assert makes the position the right
  // one.
  return kRunners[static_cast<size_t>(member)].run(call, self, arguments);
}

// A mismatch is a mistake in the calling test and not something the host could do, so it is thrown
// as a logic_error and never turned into an Outcome. The runners index their arguments and choose
// a payload field without further checks, so they rely on this having passed.
void CheckArguments(const MemberInfo& info, std::span<const Value> arguments) {
  // A setter's value counts as an argument: SetULongEndianZKT needs three, the offset, the Boolean
  // and the Double. Comparing the sizes first also keeps the loop below inside both lists.
  if (arguments.size() != info.parameters.size()) {
    throw std::logic_error(std::string(info.name) + ": wrong number of arguments");
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Types must match exactly and nothing is converted, so an Integer is refused where a Double
    // is declared. For objects only the declared type is compared; the id, which may be 0, is left
    // to the model.
    if (arguments[i].type != info.parameters[i]) {
      throw std::logic_error(std::string(info.name) + ": an argument of the wrong type");
    }
  }
}

}  // namespace

// The reference stays valid for the rest of the run, as the table is never changed. The vector is
// filled at run time, so it should be used only after static initialization has finished.
const std::vector<MemberInfo>& Members() { return kMembers; }

// The search goes by member and not by registered name, because names repeat: a getter and its
// setter share one, and so do the two forms of MidZKT and of CopyBytesZKT. It also means that
// kMembers, unlike kRunners, need not follow the order of Member.
const MemberInfo& InfoOf(Member member) {
  for (const MemberInfo& info : kMembers) {
    if (info.member == member) return info;
  }
  throw std::logic_error("no such member");
}

// Each of these makers sets the type together with the one payload field that belongs to it. The
// other fields keep what Value's own construction gives them and must not be read.
Value Value::OfInteger(int32_t integer) {
  Value value;
  value.type = Type::Integer;
  value.integer = integer;
  return value;
}

// The whole 32-bit word is kept and not reduced to 0 or 1, so tests can pass words whose upper
// bits are set. A word of 0x100 is stored as it is, and IsLittleEndian then takes it as False
// because its low 8 bits are zero.
Value Value::OfBoolean(uint32_t word) {
  Value value;
  value.type = Type::Boolean;
  value.word = word;
  return value;
}

Value Value::OfDouble(double number) {
  Value value;
  value.type = Type::Double;
  value.number = number;
  return value;
}

// The caller has to name the type, since an id alone does not tell a String from a MemoryBlock. An
// id of 0 is a nil object that still has a type: ReadDecimal returns one as a String when the
// field does not fit.
Value Value::OfObject(Type type, ObjectId object) {
  Value value;
  value.type = type;
  value.object = object;
  return value;
}

// A call either finishes with a result and its effects or, when the model touches memory the world
// does not own, yields an Outcome that holds only the address of that byte. Other exceptions pass
// through to the caller.
Outcome Call(World& world, HostOracle& oracle, Member member, ObjectId self,
             std::span<const Value> arguments) {
  // This comes before anything in the world is altered, so a badly formed call leaves even the
  // record of earlier changes as it was.
  CheckArguments(InfoOf(member), arguments);
  // The record must start empty. Otherwise changes left from an earlier call would make the
  // handler below take a harmless stop for one that came after a change.
  world.memory.ForgetChanges();
  // The host's configuration is copied because the handler's test covers only effects and memory.
  // A model may have altered the configuration before it stopped, and this copy is what undoes
  // that.
  const HostConfig before = world.host;
  Outcome outcome;
  CallContext call(world, oracle, outcome);
  try {
    outcome.result = Dispatch(call, member, self, arguments);
  } catch (const UnownedMemory& unowned) {
    // Each member declares what it touches before it changes anything.
    if (!outcome.effects.empty() || !world.memory.Changes().empty()) {
      // Such a stop cannot be reported as an Outcome, because the world would be left half
      // changed. It is an error in the model itself, so it is raised as a logic_error that names
      // the member.
      throw std::logic_error(std::string(InfoOf(member).name) +
                             ": the model touched unowned memory after a change");
    }
    // Memory needs no restoring, since the test above has shown it to be unchanged. The Outcome is
    // replaced as a whole before the address is set, so nothing else the model may have put there
    // survives.
    world.host = before;
    outcome = Outcome{};
    outcome.unownedByte = unowned.address;
  }
  return outcome;
}

}  // namespace zkt_model

// The table of members, as the host is given them, and the one entry that
// runs any of them.
#include <stdexcept>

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

// Runs `member` with its arguments taken as declared.
Value Dispatch(CallContext& call, Member member, ObjectId self, std::span<const Value> a) {
  auto integer = [&](size_t i) { return a[i].integer; };
  auto object = [&](size_t i) { return a[i].object; };
  auto little = [&](size_t i) { return IsLittleEndian(a[i].word); };
  switch (member) {
    case Member::MirrorBytesZKT:
    case Member::SwapBytesZKT:
      TransformBytes(call, Transform::MirrorBytes, self, integer(0), integer(1), 0);
      return Value();
    case Member::SwapBytes16ZKT:
      TransformBytes(call, Transform::SwapBytes16, self, integer(0), integer(1), 0);
      return Value();
    case Member::SwapBytes32ZKT:
      TransformBytes(call, Transform::SwapBytes32, self, integer(0), integer(1), 0);
      return Value();
    case Member::FillBytesZKT:
      TransformBytes(call, Transform::Fill, self, integer(0), integer(1), integer(2));
      return Value();
    case Member::InvertBytesZKT:
      TransformBytes(call, Transform::Invert, self, integer(0), integer(1), 0);
      return Value();
    case Member::MirrorBitsZKT: MirrorBitsZKT(call, self, integer(0), integer(1)); return Value();
    case Member::AddressZKT: return AddressZKT(call, self, integer(0));
    case Member::OSTypeZKT: return OSTypeZKT(call, self, integer(0));
    case Member::SetOSTypeZKT: SetOSTypeZKT(call, self, integer(0), object(1)); return Value();
    case Member::GetStringZKT: return GetStringZKT(call, self, integer(0), integer(1));
    case Member::SetStringZKT: SetStringZKT(call, self, object(0), integer(1)); return Value();
    case Member::ULongZKT: return ReadNumber(call, self, integer(0), FieldFormat::UInt32, true);
    case Member::SetULongZKT:
      WriteNumber(call, self, integer(0), FieldFormat::UInt32, true, a[1].number);
      return Value();
    case Member::Int64DoubleZKT:
      return ReadNumber(call, self, integer(0), FieldFormat::Int64, true);
    case Member::SetInt64DoubleZKT:
      WriteNumber(call, self, integer(0), FieldFormat::Int64, true, a[1].number);
      return Value();
    case Member::UInt64DoubleZKT:
      return ReadNumber(call, self, integer(0), FieldFormat::UInt64, true);
    case Member::SetUInt64DoubleZKT:
      WriteNumber(call, self, integer(0), FieldFormat::UInt64, true, a[1].number);
      return Value();
    case Member::ULongEndianZKT:
      return ReadNumber(call, self, integer(0), FieldFormat::UInt32, little(1));
    case Member::SetULongEndianZKT:
      WriteNumber(call, self, integer(0), FieldFormat::UInt32, little(1), a[2].number);
      return Value();
    case Member::Int64DoubleEndianZKT:
      return ReadNumber(call, self, integer(0), FieldFormat::Int64, little(1));
    case Member::SetInt64DoubleEndianZKT:
      WriteNumber(call, self, integer(0), FieldFormat::Int64, little(1), a[2].number);
      return Value();
    case Member::UInt64DoubleEndianZKT:
      return ReadNumber(call, self, integer(0), FieldFormat::UInt64, little(1));
    case Member::SetUInt64DoubleEndianZKT:
      WriteNumber(call, self, integer(0), FieldFormat::UInt64, little(1), a[2].number);
      return Value();
    case Member::Int64StrZKT: return ReadDecimal(call, self, integer(0), true, true);
    case Member::SetInt64StrZKT:
      WriteDecimal(call, self, integer(0), true, true, object(1));
      return Value();
    case Member::UInt64StrZKT: return ReadDecimal(call, self, integer(0), false, true);
    case Member::SetUInt64StrZKT:
      WriteDecimal(call, self, integer(0), false, true, object(1));
      return Value();
    case Member::Int64StrEndianZKT: return ReadDecimal(call, self, integer(0), true, little(1));
    case Member::SetInt64StrEndianZKT:
      WriteDecimal(call, self, integer(0), true, little(1), object(2));
      return Value();
    case Member::UInt64StrEndianZKT: return ReadDecimal(call, self, integer(0), false, little(1));
    case Member::SetUInt64StrEndianZKT:
      WriteDecimal(call, self, integer(0), false, little(1), object(2));
      return Value();
    case Member::BytesEqualZKT:
      return BytesEqualZKT(call, self, integer(0), integer(1), object(2), integer(3));
    case Member::CopyBytesWithinZKT:
      CopyBytesZKT(call, self, integer(0), integer(1), self, integer(2));
      return Value();
    case Member::CopyBytesToBlockZKT:
      CopyBytesZKT(call, self, integer(0), integer(1), object(2), integer(3));
      return Value();
    case Member::CopyBytesToMacPtrZKT:
      CopyBytesToMacPtrZKT(call, self, integer(0), integer(1), integer(2));
      return Value();
    case Member::CopyBytesFromMacPtrZKT:
      CopyBytesFromMacPtrZKT(call, self, integer(0), integer(1), integer(2));
      return Value();
    case Member::CopyBytesToMacHandleZKT:
      CopyBytesToMacHandleZKT(call, self, integer(0), integer(1), integer(2));
      return Value();
    case Member::CopyBytesFromMacHandleZKT:
      CopyBytesFromMacHandleZKT(call, self, integer(0), integer(1), integer(2));
      return Value();
    case Member::FindStringZKT: return FindStringZKT(call, self, integer(0), integer(1), object(2));
    case Member::FindBytesZKT:
      return FindBytesZKT(call, self, integer(0), integer(1), object(2), integer(3), integer(4));
    case Member::FSSpecZKT: return FSSpecZKT(call, self, integer(0));
    case Member::SetFSSpecZKT: SetFSSpecZKT(call, self, integer(0), object(1)); return Value();
    case Member::MidToEndZKT: return MidToEndZKT(call, self, integer(0));
    case Member::MidZKT: return MidZKT(call, self, integer(0), integer(1));
    case Member::LeftZKT: return LeftZKT(call, self, integer(0));
    case Member::RightZKT: return RightZKT(call, self, integer(0));
    case Member::AppendZKT: return AppendZKT(call, self, object(0));
    case Member::CopyNthBytesZKT:
      return CopyNthBytesZKT(call, self, object(0), integer(1), integer(2), integer(3), integer(4),
                             integer(5));
    case Member::CopyNthBitsZKT:
      return CopyNthBitsZKT(call, self, object(0), integer(1), integer(2), integer(3), integer(4),
                            integer(5));
    case Member::BytesZKT: return BytesZKT(call, self);
    case Member::Close: Close(call, self); return Value();
    case Member::Create: return Create(call, self, integer(0));
    case Member::Destructor: Destructor(call, self); return Value();
    case Member::AddressProperty: return ReadBufferField(call, self, BufferField::Address);
    case Member::SizeProperty: return ReadBufferField(call, self, BufferField::Size);
    case Member::MemoryProperty: return ReadBufferField(call, self, BufferField::Memory);
    case Member::NewMemoryBlockFromPtrZKT: return NewMemoryBlockFromPtrZKT(call, integer(0));
  }
  throw std::logic_error("no such member");
}

void CheckArguments(const MemberInfo& info, std::span<const Value> arguments) {
  if (arguments.size() != info.parameters.size()) {
    throw std::logic_error(std::string(info.name) + ": wrong number of arguments");
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].type != info.parameters[i]) {
      throw std::logic_error(std::string(info.name) + ": an argument of the wrong type");
    }
  }
}

}  // namespace

const std::vector<MemberInfo>& Members() { return kMembers; }

const MemberInfo& InfoOf(Member member) {
  for (const MemberInfo& info : kMembers) {
    if (info.member == member) return info;
  }
  throw std::logic_error("no such member");
}

Value Value::OfInteger(int32_t integer) {
  Value value;
  value.type = Type::Integer;
  value.integer = integer;
  return value;
}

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

Value Value::OfObject(Type type, ObjectId object) {
  Value value;
  value.type = type;
  value.object = object;
  return value;
}

Outcome Call(World& world, HostOracle& oracle, Member member, ObjectId self,
             std::span<const Value> arguments) {
  CheckArguments(InfoOf(member), arguments);
  world.memory.ForgetChanges();
  const HostConfig before = world.host;
  Outcome outcome;
  CallContext call(world, oracle, outcome);
  try {
    outcome.result = Dispatch(call, member, self, arguments);
  } catch (const UnownedMemory& unowned) {
    // Each member declares what it touches before it changes anything.
    if (!outcome.effects.empty() || !world.memory.Changes().empty()) {
      throw std::logic_error(std::string(InfoOf(member).name) +
                             ": the model touched unowned memory after a change");
    }
    world.host = before;
    outcome = Outcome{};
    outcome.unownedByte = unowned.address;
  }
  return outcome;
}

}  // namespace zkt_model

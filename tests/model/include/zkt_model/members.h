// Every member of the plugin, as the model gives it: the result of one call,
// the bytes it changes (in the world's memory) and the host effects it has.
// Also what the host receives at start, for each way it can be configured.
#pragma once

#include <stdint.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "zkt_model/world.h"

namespace zkt_model {

// The members, in the order the host shows them, each setter after its
// getter; then the class MemoryBlockZKT and the global method.
enum class Member {
  MirrorBytesZKT,
  MirrorBitsZKT,
  AddressZKT,
  OSTypeZKT,
  SetOSTypeZKT,
  GetStringZKT,
  SetStringZKT,
  ULongZKT,
  SetULongZKT,
  Int64StrZKT,
  SetInt64StrZKT,
  Int64DoubleZKT,
  SetInt64DoubleZKT,
  UInt64StrZKT,
  SetUInt64StrZKT,
  UInt64DoubleZKT,
  SetUInt64DoubleZKT,
  ULongEndianZKT,
  SetULongEndianZKT,
  Int64StrEndianZKT,
  SetInt64StrEndianZKT,
  Int64DoubleEndianZKT,
  SetInt64DoubleEndianZKT,
  UInt64StrEndianZKT,
  SetUInt64StrEndianZKT,
  UInt64DoubleEndianZKT,
  SetUInt64DoubleEndianZKT,
  SwapBytesZKT,
  SwapBytes16ZKT,
  SwapBytes32ZKT,
  BytesEqualZKT,
  CopyBytesWithinZKT,
  CopyBytesToBlockZKT,
  CopyBytesToMacPtrZKT,
  CopyBytesFromMacPtrZKT,
  CopyBytesToMacHandleZKT,
  CopyBytesFromMacHandleZKT,
  FindStringZKT,
  FindBytesZKT,
  FSSpecZKT,
  SetFSSpecZKT,
  MidToEndZKT,
  MidZKT,
  LeftZKT,
  RightZKT,
  AppendZKT,
  FillBytesZKT,
  InvertBytesZKT,
  CopyNthBytesZKT,
  CopyNthBitsZKT,
  BytesZKT,
  Close,
  Create,
  Destructor,
  AddressProperty,
  SizeProperty,
  MemoryProperty,
  NewMemoryBlockFromPtrZKT,
};

enum class Type { Nothing, Integer, Boolean, Double, String, MemoryBlock, FolderItem };

// How the host reaches a member.
enum class Form {
  Method,       // a MemoryBlock method, called on the block
  Setter,       // the setter of the Method before it, given the assigned value last
  Getter,       // a MemoryBlock property whose getter the plugin gives
  ClassMethod,  // a method of MemoryBlockZKT
  Destructor,   // run by the host when it destroys an instance
  Field,        // a MemoryBlockZKT property the host reads from the plugin data itself
  Global,       // the global method, called without an instance
};

struct MemberInfo {
  Member member;
  const char* name;  // the host-visible name
  Form form;
  const char* declaration;       // the registered text; for a setter, its getter's
  std::vector<Type> parameters;  // as declared; a setter's assigned value last
  Type result;
};

const std::vector<MemberInfo>& Members();
const MemberInfo& InfoOf(Member member);

// A host-language value: an Integer, a Boolean as its 32-bit word, a Double,
// or an object (0 for nil).
struct Value {
  Type type = Type::Nothing;
  int32_t integer = 0;
  uint32_t word = 0;
  double number = 0.0;
  ObjectId object = 0;

  static Value OfInteger(int32_t integer);
  static Value OfBoolean(uint32_t word);
  static Value OfDouble(double number);
  static Value OfObject(Type type, ObjectId object);
};

// What a call did to host objects, in order.
struct Effect {
  enum class Kind {
    Made,          // a service made `object` (of `objectKind`)
    Released,      // one reference of `object` was released
    Tagged,        // the String `object` was tagged with `encoding`
    FilledFSSpec,  // the host was asked to fill the record at `address` from the FolderItem
                   // `object`
    Allocated,     // a zero-filled buffer of `size` bytes at `address` (a region now)
    Freed,         // the buffer at `address` was freed (its region is gone)
  };
  Kind kind;
  ObjectId object = 0;
  ObjectKind objectKind = ObjectKind::Block;
  uint32_t encoding = 0;
  Address address = 0;
  int32_t size = 0;
};

struct Outcome {
  // The call would touch this byte, which no region holds, so it must not
  // be made; the world is as it was.
  std::optional<Address> unownedByte;
  Value result;
  std::vector<Effect> effects;
};

// One call as the host makes it: `self` is the block (or instance) it is
// made on, 0 for nil or for the global; `arguments` follow the declaration.
// The bytes it changes are in world.memory.Changes() afterwards.
Outcome Call(World& world, HostOracle& oracle, Member member, ObjectId self,
             std::span<const Value> arguments);

// --- Start: what the host receives, for each way it may be configured.

struct StartConfig {
  std::optional<double> version;  // none: the host lacks REALGetRBVersion
  std::set<Service> lacks;
  uint32_t newPtrCountdown = 0;  // the Nth NewPtr fails
};

struct Registration {
  Service service;
  std::string text;  // the class name, or the global method's declaration
};

struct Start {
  bool declaresVersion = false;             // RegisterPluginVersion(9) was called
  std::vector<Registration> registrations;  // in order
  // The host reads 12-byte method records (it is older than 5.9).
  bool legacyMethodRecords = false;
};

Start StartFor(const StartConfig& config);

}  // namespace zkt_model

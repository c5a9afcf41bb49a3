// The values a session makes itself: blocks of every kind the host can
// hand the plugin, Strings with an encoding, FolderItems, handles, Booleans
// of any word, and instances of the plugin's classes.
#include <algorithm>

#include "session/errors.h"
#include "session/render.h"
#include "session/session.h"

namespace session {

namespace {

using standin::EqualsIgnoringCase;
using standin::Value;

// The largest block New MemoryBlock and OpenEnded make: enough to read in hex.
constexpr int32_t kLargestBlock = 1 << 24;

}  // namespace

std::span<const Session::Builtin> Session::Builtins() {
  static constexpr Builtin kBuiltins[] = {
      {"New", "New MemoryBlock(16), New MemoryBlockZKT",
       "a zero-filled block of 16 bytes; an instance of one of the plugin's classes", 0, 0,
       nullptr},
      {"OpenEnded", "OpenEnded(64), OpenEnded([41 42 43]), OpenEnded(..., -1)",
       "a block that reports size 0, or the size given (0 or less), over bytes the session owns: "
       "zero-filled, or the bytes given",
       1, 2, &Session::MakeOpenEnded},
      {"NullData", "NullData(6)", "a block that reports size 6 and whose data address is null", 1,
       1, &Session::MakeNullData},
      {"String", "String(\"text\" or [bytes], MacRoman | ASCII | UTF8 | Unknown | code)",
       "a String of those bytes in that encoding; \"text\" alone is a UTF-8 String", 1, 2,
       &Session::MakeString},
      {"FolderItem", "FolderItem(\"name\", volume, directory)",
       "a FolderItem, which FSSpecZKT stores as a 70-byte record", 1, 3, &Session::MakeFolderItem},
      {"HandleTo", "HandleTo(b)",
       "a handle, as an Integer: the address of a master pointer that holds b's data address; "
       "it keeps b's bytes alive",
       1, 1, &Session::MakeHandle},
      {"Boolean", "Boolean(&h100)",
       "a Boolean of that 32-bit word: True when its low 8 bits are nonzero", 1, 1,
       &Session::MakeBoolean},
  };
  return kBuiltins;
}

// Null when no row matches. New is found here too, although its row has no maker, so help can
// explain it.
const Session::Builtin* Session::BuiltinNamed(std::string_view name) {
  for (const Builtin& builtin : Builtins()) {
    if (EqualsIgnoringCase(builtin.name, name)) return &builtin;
  }
  return nullptr;
}

// New answers false because its maker is null: it has its own syntax and goes through MakeNew.
bool Session::IsBuiltin(std::string_view name) {
  const Builtin* builtin = BuiltinNamed(name);
  return builtin != nullptr && builtin->make != nullptr;
}

Session::Held Session::MakeNew(const Expression& made) {
  if (EqualsIgnoringCase(made.name, "MemoryBlock")) {
    if (made.arguments.size() != 1)
      throw SessionError("New MemoryBlock takes its size: New MemoryBlock(16)");
    const int32_t size = IntegerArgument(*made.arguments[0], "a MemoryBlock's size");
    if (size < 0 || size > kLargestBlock) {
      throw SessionError("New MemoryBlock makes 0 to " + std::to_string(kLargestBlock) + " bytes");
    }
    const standin::ObjectRef block =
        host_->NewBlock(std::vector<uint8_t>(static_cast<size_t>(size)));
    if (size == 0) ownedLengths_[block] = 0;
    return HoldNew(block, made.source);
  }
  for (const std::string& className : vocabulary_->ClassNames()) {
    if (vocabulary_->IsExtension(className) || !EqualsIgnoringCase(className, made.name)) continue;
    if (!made.arguments.empty()) {
      throw SessionError("New " + className + " takes no arguments: the class has no constructor");
    }
    return HoldNew(host_->NewInstance(className), made.source, className);
  }
  std::string classes;
  for (const std::string& className : vocabulary_->ClassNames()) {
    if (!vocabulary_->IsExtension(className)) classes += ", New " + className;
  }
  throw SessionError("the plugin registered no class " + made.name +
                     " in this host; New makes New MemoryBlock(size)" + classes);
}

// Call this only with a name IsBuiltin accepts: neither the row nor its maker is tested for null.
// The makers rely on the count checked here when they index their arguments.
Session::Held Session::MakeBuiltin(const Expression& call) {
  const Builtin& builtin = *BuiltinNamed(call.name);
  const size_t count = call.arguments.size();
  if (count < builtin.leastArguments || count > builtin.mostArguments) {
    throw SessionError(std::string(builtin.name) + " is made as " + builtin.usage);
  }
  return (this->*builtin.make)(call);
}

// The bytes owned and the size reported are separate numbers. OpenEnded([41 42 43], -1) owns 3
// bytes and reports -1, while OpenEnded(64) owns 64 zero bytes and reports 0.
Session::Held Session::MakeOpenEnded(const Expression& call) {
  const Expression& contents = *call.arguments[0];
  std::vector<uint8_t> bytes;
  if (contents.kind == Expression::Kind::Bytes) {
    bytes = contents.bytes;
  } else {
    const int32_t length = IntegerArgument(contents, "the count of bytes behind it");
    if (length < 0 || length > kLargestBlock) {
      throw SessionError("OpenEnded owns 0 to " + std::to_string(kLargestBlock) + " bytes");
    }
    bytes.resize(static_cast<size_t>(length));
  }
  const int32_t reported =
      call.arguments.size() == 2 ? IntegerArgument(*call.arguments[1], "the size it reports") : 0;
  // A positive size would make this an ordinary sized block, which BytesArgument and Reload would
  // read by that size.
  if (reported > 0) throw SessionError("an open-ended block reports a size of 0 or less");
  const standin::ObjectRef block = host_->NewOpenEndedBlock(bytes, reported);
  // The reported size says nothing of the real length, so it is noted here for Reload to copy the
  // bytes by.
  ownedLengths_[block] = bytes.size();
  return HoldNew(block, call.source);
}

Session::Held Session::MakeNullData(const Expression& call) {
  return HoldNew(host_->NewBlockOver(nullptr, IntegerArgument(*call.arguments[0], "its size")),
                 call.source);
}

Session::Held Session::MakeString(const Expression& call) {
  const std::vector<uint8_t> bytes = BytesArgument(*call.arguments[0]);
  uint32_t code = standin::encoding::kUTF8;
  if (call.arguments.size() == 2) {
    const Expression& encoding = *call.arguments[1];
    // A bare name is tried as an encoding first, and EncodingCode fills in the code on a match.
    // Any other expression, including a variable's name, is evaluated as an Integer. With no
    // second argument the code stays UTF-8.
    const bool named = encoding.kind == Expression::Kind::Name && !encoding.hasParentheses &&
                       EncodingCode(encoding.name, code);
    if (!named) code = static_cast<uint32_t>(IntegerArgument(encoding, "an encoding"));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return HoldNew(host_->NewString(text, code), call.source);
}

Session::Held Session::MakeFolderItem(const Expression& call) {
  const std::vector<uint8_t> text = BytesArgument(*call.arguments[0]);
  standin::FolderItemSpec item;
  item.name.assign(text.begin(), text.end());
  if (call.arguments.size() > 1) {
    const int32_t volume = IntegerArgument(*call.arguments[1], "a volume");
    if (volume < INT16_MIN || volume > INT16_MAX) throw SessionError("a volume is a 16-bit number");
    item.volume = static_cast<int16_t>(volume);
  }
  if (call.arguments.size() > 2)
    item.directory = IntegerArgument(*call.arguments[2], "a directory");
  return HoldNew(host_->NewFolderItem(item), call.source);
}

Session::Held Session::MakeHandle(const Expression& call) {
  const Expression& argument = *call.arguments[0];
  const Held block = Eval(argument, true);
  if (KindOf(block) != Kind::Block) {
    throw SessionError("HandleTo takes a block with data; " + argument.source + " is " +
                       KindPhrase(block));
  }
  if (host_->DataOf(block.value.AsObject()) == nullptr) {
    throw SessionError("HandleTo takes a block with data; " + argument.source +
                       " is a MemoryBlock whose data address is null");
  }
  const standin::ObjectRef target = block.value.AsObject();
  host_->Retain(target);
  handles_.push_back(
      {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host_->DataOf(target))), target});
  return {Value(static_cast<int32_t>(reinterpret_cast<uintptr_t>(&handles_.back().masterPointer))),
          ""};
}

Session::Held Session::MakeBoolean(const Expression& call) {
  return {Value::Boolean(
              static_cast<uint32_t>(IntegerArgument(*call.arguments[0], "a Boolean's word"))),
          ""};
}

// Literals are copied without evaluation. Anything else is evaluated and its bytes copied out, so
// the result does not depend on the object living on.
std::vector<uint8_t> Session::BytesArgument(const Expression& argument) {
  if (argument.kind == Expression::Kind::Text) return {argument.text.begin(), argument.text.end()};
  if (argument.kind == Expression::Kind::Bytes) return argument.bytes;
  const Held held = Eval(argument, true);
  if (KindOf(held) == Kind::String) {
    const std::string text = host_->TextOf(held.value.AsObject());
    return {text.begin(), text.end()};
  }
  const standin::ObjectRef block = held.value.IsObject() ? held.value.AsObject() : nullptr;
  // An open-ended block is refused because its size of 0 or less gives no count to copy, and a
  // NullData block because there is nothing to read.
  if (KindOf(held) == Kind::Block && host_->SizeOf(block) > 0 && host_->DataOf(block) != nullptr) {
    return host_->BytesOf(block);
  }
  throw SessionError("expected bytes, as \"text\", [01 02], a String or a sized block; " +
                     argument.source + " is " + KindPhrase(held));
}

int32_t Session::IntegerArgument(const Expression& argument, std::string_view what) {
  const Held held = Eval(argument, true);
  if (KindOf(held) != Kind::Integer) {
    throw SessionError(std::string(what) + " is an Integer, " + NotAnInteger(held, argument));
  }
  return held.value.AsInteger();
}

}  // namespace session

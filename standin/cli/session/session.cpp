// Running statements: evaluating values, checking each call against the
// member's declaration, and making it.
#include "session/session.h"

#include <ctype.h>
#include <math.h>

#include <algorithm>

#include "session/errors.h"
#include "session/trial.h"

namespace session {

namespace {

using standin::EqualsIgnoringCase;
using standin::ObjectRef;
using standin::Value;
using standin::ValueType;

// The article goes by the first letter alone, and `noun` must not be empty.
std::string WithArticle(const std::string& noun) {
  const char first = static_cast<char>(tolower(static_cast<unsigned char>(noun.front())));
  return (std::string_view("aeiou").find(first) != std::string_view::npos ? "an " : "a ") + noun;
}

std::string Arguments(size_t count) {
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// These are the types for which Fits also takes Nil, and which ConvertedTo must therefore give an
// explicit type.
bool IsObjectType(ValueType type) {
  return type == ValueType::String || type == ValueType::MemoryBlock ||
         type == ValueType::FolderItem;
}

}  // namespace

// The vocabulary is made from the host only after the plugin is loaded, as it answers for the
// members the plugin registered.
Session::Session(std::string pluginPath) : pluginPath_(std::move(pluginPath)) {
  host_ = std::make_unique<standin::Host>(options_);
  host_->Load(pluginPath_);
  vocabulary_ = std::make_unique<Vocabulary>(*host_);
}

// The host destroys what the session still holds, instances through the plugin.
Session::~Session() = default;

// Runs one line from text to cleanup. A statement that throws adds one to failures_ and the
// session goes on, except after a FatalError, which ends it as quit does. The handler for
// std::exception must stay last, or it would take the more specific errors derived from it.
bool Session::Run(std::string_view line) {
  bool goesOn = true;
  try {
    goesOn = Execute(Parse(line));
  } catch (const CallFault& fault) {
    Say(std::string("fault: ") + fault.what());
    ++failures_;
  } catch (const CallStopped& stopped) {
    Say(stopped.what());
    ++failures_;
  } catch (const FatalError& error) {
    Say(std::string("error: ") + error.what() + "; the session ends");
    ++failures_;
    goesOn = false;
  } catch (const std::exception& error) {
    // A SyntaxError, a SessionError, or a call the stand-in itself refused.
    Say(std::string("error: ") + error.what());
    ++failures_;
  }
  // This runs after a failed statement too, so objects made before the error are still released.
  // The misuse check comes second, so that anything the releases add to the host's list is
  // reported with this statement.
  if (host_ != nullptr) {
    EndStatement();
    CheckMisuse();
  }
  return goesOn;
}

bool Session::Execute(const Statement& statement) {
  switch (statement.kind) {
    case Statement::Kind::Empty:
      break;
    case Statement::Kind::Quit:
      return false;
    case Statement::Kind::Evaluate:
      Evaluate(*statement.target);
      break;
    case Statement::Kind::Bind:
      Bind(statement.name, *statement.value);
      break;
    case Statement::Kind::Assign:
      Assign(*statement.target, *statement.value);
      break;
    case Statement::Kind::Show:
      Show(statement.words);
      break;
    case Statement::Kind::Help:
      Help(statement.words);
      break;
    case Statement::Kind::Host:
      HostCommand(statement.words);
      break;
  }
  return true;
}

void Session::Evaluate(const Expression& expression) {
  // A bare name is shown under its own label, with the hint on how to see all its bytes, instead
  // of under a plain equals sign.
  if (expression.kind == Expression::Kind::Name && !expression.hasParentheses) {
    Show({expression.name});
    return;
  }
  // Passing false lets a method that gives no value stand alone as a statement.
  const Held result = Eval(expression, false);
  if (!result.value.IsNothing()) Say(Describe("=", result));
  // ReportChanges stands first in the condition so that it runs in every case. The message is kept
  // for a call that was really made, gave no value and has no change to report.
  if (!ReportChanges() && callMade_ && result.value.IsNothing() && EveryChangeShown())
    Say("(no change)");
}

void Session::Bind(const std::string& name, const Expression& expression) {
  // Looking up a name under the empty class finds global methods, so a binding cannot take the
  // name of one.
  if (IsReservedWord(name) || IsBuiltin(name) || !vocabulary_->Named("", name).empty()) {
    throw SessionError(name + " is a word of the language and names no value");
  }
  const Held held = Eval(expression, true);
  // The name takes a reference of its own. A new object's first reference belongs to the statement
  // and goes in EndStatement, which would otherwise leave the name pointing at a released object;
  // for `c = b`, each name ends up with one.
  if (held.value.IsObject() && held.value.AsObject() != nullptr)
    host_->Retain(held.value.AsObject());
  auto existing = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& binding) {
    return EqualsIgnoringCase(binding.name, name);
  });
  std::string shownName = name;
  if (existing != bindings_.end()) {
    // The new value is retained and stored before the old one is released. With `b = b` and one
    // reference, the count goes to 2 and back to 1; the other order would destroy the object
    // first. It also means the binding no longer holds the old instance when its destructor runs.
    const Held old = existing->held;
    existing->held = held;
    // The name keeps the spelling it was first bound with, so `B = 5` after `b = 1` is shown as b.
    shownName = existing->name;
    Release(old);
  } else {
    bindings_.push_back({name, held});
  }
  Say(Describe(shownName + " =", held, LimitFor(shownName)));
  ReportChanges();
}

// For `b.ULongZKT(0) = 5`, b is evaluated first, the 0 then picks the overload, and only then is
// the 5 evaluated and checked against that overload's result type. A refusal on the way ends the
// statement before the setter runs, though calls nested in the target or arguments have run by
// then.
void Session::Assign(const Expression& member, const Expression& value) {
  const Held self = Eval(*member.target, true);
  CheckUsable(self, *member.target);
  const std::string className = ClassOfTarget(self, *member.target);
  const std::vector<const Member*> overloads = vocabulary_->Named(className, member.name);
  if (overloads.empty()) throw SessionError(NoSuchMember(className, member.name));
  if (overloads.front()->isProperty) {
    throw SessionError(overloads.front()->Name() +
                       " is read-only: " + overloads.front()->declaration);
  }
  const std::vector<Held> arguments = EvalArguments(member);
  const Member& chosen = PickOverload(overloads, member, arguments);
  if (!chosen.assignable)
    throw SessionError(chosen.Name() + " cannot be assigned: " + chosen.declaration);
  // The setter takes the assigned value last, of the type the getter gives.
  const Held assigned = Eval(value, true);
  const ValueType type = chosen.parsed.resultType;
  if (!Fits(type, assigned)) {
    throw SessionError(chosen.Name() + " is assigned " + WithArticle(chosen.parsed.resultTypeName) +
                       ", not " + KindPhrase(assigned) + ": " + chosen.declaration);
  }
  const std::vector<Value> values = Converted(chosen, arguments);
  const Value converted = ConvertedTo(type, assigned);
  // A setter gives nothing back, so the lambda returns an empty Value only to match the type
  // Guarded runs.
  Guarded(member.source + " = " + value.source, member.target->source, [&] {
    host_->Assign(self.value.AsObject(), chosen.Name(), values, converted);
    return Value();
  });
  if (!ReportChanges() && EveryChangeShown()) Say("(no change)");
}

void Session::Show(const std::vector<std::string>& words) {
  if (words.size() == 2 && !EqualsIgnoringCase(words[1], "all")) {
    throw SessionError("show takes a name, and all after it to show every byte; not " + words[1]);
  }
  if (!words.empty()) {
    // A default RowLimit has no practical limit, which is how `all` shows every byte.
    const bool all = words.size() == 2;
    Say(Describe(words.front() + " =", Lookup(words.front()),
                 all ? RowLimit{} : LimitFor(words.front())));
    return;
  }
  if (bindings_.empty()) Say("(no names are bound)");
  for (const Binding& binding : bindings_)
    Say(Describe(binding.name + " =", binding.held, LimitFor(binding.name)));
}

RowLimit Session::LimitFor(const std::string& name) const {
  // The hint is given only for a bound name, since show can look up nothing else.
  const bool bound = std::any_of(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& binding) { return binding.name == name; });
  return {kRowsShown, bound ? "; show " + name + " all shows them" : ""};
}

// Drops what belongs to one statement. Temporaries go newest first, so an object made from an
// earlier one is released before it. The snapshots and callMade_ must be reset too, or the next
// statement would be compared with this one's state.
void Session::EndStatement() {
  for (auto temporary = temporaries_.rbegin(); temporary != temporaries_.rend(); ++temporary) {
    Release(temporary->held);
  }
  temporaries_.clear();
  snapshots_.clear();
  instanceStates_.clear();
  callMade_ = false;
}

// --- Values

Session::Held Session::Eval(const Expression& expression, bool needsValue) {
  // Numbers, Booleans and Nil need no host object. A text or bytes literal makes a new one each
  // time it is evaluated, held by the statement. `needsValue` matters only to the two kinds of
  // call, which refuse a method without a result when it is set.
  switch (expression.kind) {
    case Expression::Kind::Integer:
      return {Value(expression.integer), ""};
    case Expression::Kind::Double:
      return {Value(expression.number), ""};
    case Expression::Kind::Boolean:
      return {Value::Boolean(expression.boolean ? 1 : 0), ""};
    case Expression::Kind::Nil:
      return {Value(nullptr), ""};
    case Expression::Kind::Text:
      return HoldNew(host_->NewString(expression.text), expression.source);
    case Expression::Kind::Bytes:
      return HoldNew(host_->NewBlock(expression.bytes), expression.source);
    case Expression::Kind::Name:
      return expression.hasParentheses ? CallNamed(expression, needsValue)
                                       : Lookup(expression.name);
    case Expression::Kind::New:
      return MakeNew(expression);
    case Expression::Kind::Member:
      return CallMember(expression, needsValue);
    case Expression::Kind::Negate:
      return Negated(expression);
  }
  throw SessionError("not a value: " + expression.source);
}

// The answer is borrowed: no reference is added, and the binding keeps the object alive. A caller
// that stores it must retain it, as Bind does.
Session::Held Session::Lookup(const std::string& name) const {
  for (const Binding& binding : bindings_) {
    if (EqualsIgnoringCase(binding.name, name)) return binding.held;
  }
  throw SessionError(NotAValue(name));
}

// Takes over the one reference the caller has; EndStatement gives it back. Nil is returned as a
// value but not recorded, as there is nothing to release. The label is the source text, kept with
// the temporary.
Session::Held Session::HoldNew(ObjectRef object, const std::string& label, std::string className) {
  const Held held{Value(object), std::move(className)};
  if (object != nullptr) temporaries_.push_back({held, label});
  return held;
}

Session::Held Session::Negated(const Expression& negate) {
  const Held operand = Eval(*negate.target, true);
  switch (KindOf(operand)) {
    case Kind::Integer:
      // The subtraction is done unsigned because negating the lowest Integer overflows a signed
      // one. Here it wraps, so -2147483648 negated stays -2147483648.
      return {Value(static_cast<int32_t>(0u - static_cast<uint32_t>(operand.value.AsInteger()))),
              ""};
    case Kind::Double:
      return {Value(-operand.value.AsDouble()), ""};
    default:
      throw SessionError("only a number can be negated, not " + KindPhrase(operand));
  }
}

// Target, overload, conversion and call follow in that order, each step relying on the one before:
// CheckUsable refuses freed memory, ClassOfTarget refuses Nil and values without members, and
// PickOverload makes sure the arguments can be converted.
Session::Held Session::CallMember(const Expression& call, bool needsValue) {
  const Held self = Eval(*call.target, true);
  CheckUsable(self, *call.target);
  const std::string className = ClassOfTarget(self, *call.target);
  const std::vector<const Member*> overloads = vocabulary_->Named(className, call.name);
  if (overloads.empty()) throw SessionError(NoSuchMember(className, call.name));
  // The first entry alone decides whether the name is a property, so a class's properties and
  // methods must not share a name.
  if (overloads.front()->isProperty) return ReadProperty(self, *overloads.front(), call);

  const std::vector<Held> arguments = EvalArguments(call);
  const Member& member = PickOverload(overloads, call, arguments);
  // Tested before the call, so a method that could not supply the value is never run for its side
  // effects.
  if (needsValue && member.parsed.resultType == ValueType::Nothing) {
    throw SessionError(member.Name() + " gives no value: " + member.declaration);
  }
  const std::vector<Value> values = Converted(member, arguments);
  const Value result = Guarded(call.source, call.target->source, [&] {
    return host_->Call(self.value.AsObject(), member.Name(), values);
  });
  return Result(result, call);
}

Session::Held Session::ReadProperty(const Held& self, const Member& property,
                                    const Expression& read) {
  if (read.hasParentheses) {
    throw SessionError(property.Name() +
                       " is a property, read without parentheses: " + property.declaration);
  }
  // A property the host reads skips the snapshots and the trial run, and leaves callMade_ as it
  // was.
  const auto get = [&] { return host_->Get(self.value.AsObject(), property.Name()); };
  // What the host reads from the instance's data itself runs no plugin code.
  const Value value = property.readByHost ? get() : Guarded(read.source, read.target->source, get);
  if (value.IsObject() || !property.readByHost) return {value, ""};
  // A field of the instance's data is shown as its place there says, not as its value might
  // suggest.
  const std::optional<BufferFields> fields = BufferFieldsOf(self);
  // The last field is false only for the property that BufferFieldsOf gives as the address. The
  // comparison is by pointer, so `property` must be the vocabulary's own entry and not a copy.
  return {value, "", !fields || fields->address != &property};
}

Session::Held Session::CallNamed(const Expression& call, bool needsValue) {
  // Builtins are tried before global methods. After that the steps are those of CallMember without
  // a target, which is why Guarded gets an empty target label.
  if (IsBuiltin(call.name)) return MakeBuiltin(call);
  const std::vector<const Member*> overloads = vocabulary_->Named("", call.name);
  if (overloads.empty()) throw SessionError(NotAValue(call.name));
  const std::vector<Held> arguments = EvalArguments(call);
  const Member& member = PickOverload(overloads, call, arguments);
  if (needsValue && member.parsed.resultType == ValueType::Nothing) {
    throw SessionError(member.Name() + " gives no value: " + member.declaration);
  }
  const std::vector<Value> values = Converted(member, arguments);
  const Value result =
      Guarded(call.source, "", [&] { return host_->CallGlobal(member.Name(), values); });
  return Result(result, call);
}

// A new object from a call holds one reference, which the statement owns
// until a name takes one of its own.
Session::Held Session::Result(const Value& result, const Expression& call) {
  if (result.IsObject()) return HoldNew(result.AsObject(), call.source);
  return {result, ""};
}

// Arguments are evaluated from left to right, and each is checked before the next. One that is
// itself a call runs here, before an overload is picked, so its effects stand even if no overload
// fits. Nil passes; Fits decides on it later.
std::vector<Session::Held> Session::EvalArguments(const Expression& call) {
  std::vector<Held> arguments;
  for (const ExpressionPtr& argument : call.arguments) {
    arguments.push_back(Eval(*argument, true));
    CheckUsable(arguments.back(), *argument);
  }
  return arguments;
}

// Gives back one reference. Numbers, Nil and objects already destroyed need nothing. Only the last
// reference to an instance takes the careful path, because that release runs plugin code; a
// failure there is said and counted instead of thrown, so EndStatement can go on to the other
// temporaries.
void Session::Release(const Held& held) {
  if (!held.value.IsObject() || held.value.AsObject() == nullptr) return;
  const ObjectRef object = held.value.AsObject();
  if (!host_->IsAlive(object)) return;
  // The last reference to an instance runs the plugin's destructor.
  if (host_->KindOf(object) == standin::ObjectKind::Instance && host_->ReferencesOf(object) == 1) {
    // The destructor is tried first, and the real release follows only if the trial came back.
    // Otherwise this returns with the reference still held, so the instance stays alive.
    const Trial trial = RunTrial([&] { host_->Release(object); });
    if (trial.ending != Trial::Ending::CameBack) {
      Say(trial.ending == Trial::Ending::Stopped
              ? "stopped the destructor of " + held.className + "; the instance is kept"
              : "fault: " + trial.fault + " in the destructor of " + held.className +
                    "; the instance is kept");
      ++failures_;
      return;
    }
    // The buffer must be looked up while the instance still exists, since its data is gone after
    // the release. MarkStale then runs once the memory is really freed.
    const std::optional<Region> buffer = BufferOf("", held);
    RunPastStopping([&] { host_->Release(object); });
    if (buffer) MarkStale(*buffer);
    return;
  }
  host_->Release(object);
  if (!host_->IsAlive(object)) {
    // What is remembered about a block is keyed by its reference, so it must go with the object; a
    // later object at the same reference would otherwise be taken for stale.
    ownedLengths_.erase(object);
    staleBlocks_.erase(object);
  }
}

// Finds the blocks whose data starts inside the freed memory. The end is exclusive: with 16 bytes
// freed at 1000, a block at 1015 is stale and one at 1016 is not. KindOf answers Released for a
// dead object, so DataOf is asked only about live blocks.
void Session::MarkStale(const Region& freed) {
  for (const auto& [label, held] : Named()) {
    if (KindOf(*held) != Kind::Block) continue;
    const uint8_t* data = host_->DataOf(held->value.AsObject());
    if (data >= freed.begin && data < freed.begin + freed.size)
      staleBlocks_.insert(held->value.AsObject());
  }
}

// The mark is on the object, not the name, so a stale block is refused under each name bound to
// it. Binding or showing a name does not come through here; calling on the block or passing it as
// an argument does.
void Session::CheckUsable(const Held& held, const Expression& source) const {
  if (held.value.IsObject() && staleBlocks_.count(held.value.AsObject()) != 0) {
    throw SessionError(source.source +
                       " is a block over memory its instance has freed; a program " +
                       "must not use it after Close, another Create or the end of the instance");
  }
}

Session::Kind Session::KindOf(const Held& held) const {
  const Value& value = held.value;
  if (!value.IsObject()) {
    switch (value.Type()) {
      case ValueType::Integer:
        return Kind::Integer;
      case ValueType::Double:
        return Kind::Double;
      default:
        return Kind::Boolean;
    }
  }
  // The order matters: Nil is told apart first, and the host is asked for an object's kind only
  // once it is known to be alive.
  if (value.AsObject() == nullptr) return Kind::Nil;
  if (!host_->IsAlive(value.AsObject())) return Kind::Released;
  switch (host_->KindOf(value.AsObject())) {
    case standin::ObjectKind::String:
      return Kind::String;
    case standin::ObjectKind::MemoryBlock:
      return Kind::Block;
    case standin::ObjectKind::FolderItem:
      return Kind::FolderItem;
    case standin::ObjectKind::Instance:
      return Kind::Instance;
  }
  return Kind::Released;
}

std::string Session::KindPhrase(const Held& held) const {
  switch (KindOf(held)) {
    case Kind::Integer:
      return "an Integer";
    case Kind::Double:
      return "a Double";
    case Kind::Boolean:
      return "a Boolean";
    case Kind::Nil:
      return "Nil";
    case Kind::String:
      return "a String";
    case Kind::Block:
      return "a MemoryBlock";
    case Kind::FolderItem:
      return "a FolderItem";
    case Kind::Instance:
      return WithArticle(held.className);
    case Kind::Released:
      return "an object the plugin released";
  }
  return "a value";
}

// Gives the class name under which the vocabulary is searched. An instance carries its name in the
// Held, as the host's kind says only that it is an instance. Strings, FolderItems, numbers and
// released objects all end in the last error.
std::string Session::ClassOfTarget(const Held& self, const Expression& target) const {
  switch (KindOf(self)) {
    case Kind::Block:
      return "MemoryBlock";
    case Kind::Instance:
      return self.className;
    case Kind::Nil:
      throw SessionError(target.source +
                         " is Nil: the host stops a call on Nil before the plugin sees it");
    default:
      throw SessionError(target.source + " is " + KindPhrase(self) + ", which has no members");
  }
}

// An Integer fits a Double parameter, but a Double never fits an Integer one, not even 5.0. Nil
// fits the three object types. An instance fits no type here, and a released object fits none
// either.
bool Session::Fits(ValueType type, const Held& held) const {
  const Kind kind = KindOf(held);
  switch (type) {
    case ValueType::Integer:
      return kind == Kind::Integer;
    case ValueType::Double:
      return kind == Kind::Integer || kind == Kind::Double;
    case ValueType::Boolean:
      return kind == Kind::Boolean;
    case ValueType::String:
      return kind == Kind::String || kind == Kind::Nil;
    case ValueType::MemoryBlock:
      return kind == Kind::Block || kind == Kind::Nil;
    case ValueType::FolderItem:
      return kind == Kind::FolderItem || kind == Kind::Nil;
    case ValueType::Nothing:
      return false;
  }
  return false;
}

// Call this only after Fits has said yes. An Integer 5 for a Double becomes 5.0, and an object or
// Nil is rebuilt with the declared type, so that a Nil passed for a String arrives as a String
// without an object.
Value Session::ConvertedTo(ValueType type, const Held& held) const {
  if (type == ValueType::Double && KindOf(held) == Kind::Integer) {
    return Value(static_cast<double>(held.value.AsInteger()));
  }
  if (IsObjectType(type)) return Value::Object(type, held.value.AsObject());
  return held.value;
}

// There must be no more arguments than parameters, since the index is not checked; PickOverload
// returns only a member where the counts are equal.
std::vector<Value> Session::Converted(const Member& member,
                                      const std::vector<Held>& arguments) const {
  std::vector<Value> values;
  for (size_t i = 0; i < arguments.size(); ++i) {
    values.push_back(ConvertedTo(member.parsed.parameters[i].type, arguments[i]));
  }
  return values;
}

// The overload whose parameters take the arguments; otherwise the error
// names the nearest overload: one with as many parameters, else the one
// with the nearest count.
const Member& Session::PickOverload(const std::vector<const Member*>& overloads,
                                    const Expression& call,
                                    const std::vector<Held>& arguments) const {
  // `overloads` must not be empty. The first one that fits wins, not the closest: if a Double
  // overload stands before an Integer one, the argument 5 goes to the Double.
  const Member* sameCount = nullptr;
  const Member* nearestCount = overloads.front();
  const auto countDistance = [&](const Member* member) {
    const size_t count = member->parsed.parameters.size();
    // The sizes are unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping.
    return count > arguments.size() ? count - arguments.size() : arguments.size() - count;
  };
  for (const Member* member : overloads) {
    const auto& parameters = member->parsed.parameters;
    // On a tie the earlier overload stays. For two arguments and overloads taking 1 and 4, the
    // distances are 1 and 2, and the error names the one taking 1.
    if (countDistance(member) < countDistance(nearestCount)) nearestCount = member;
    if (parameters.size() != arguments.size()) continue;
    bool fits = true;
    for (size_t i = 0; i < parameters.size() && fits; ++i)
      fits = Fits(parameters[i].type, arguments[i]);
    if (fits) return *member;
    if (sameCount == nullptr) sameCount = member;
  }
  if (sameCount == nullptr) {
    const size_t count = nearestCount->parsed.parameters.size();
    throw SessionError(nearestCount->Name() + " takes " + Arguments(count) + ", not " +
                       std::to_string(arguments.size()) + ": " + nearestCount->declaration);
  }
  const auto& parameters = sameCount->parsed.parameters;
  // The search needs no bound: this overload has the right count and did not fit, so at least one
  // argument fails.
  size_t wrong = 0;
  while (Fits(parameters[wrong].type, arguments[wrong])) ++wrong;
  const std::string why = parameters[wrong].type == ValueType::Integer
                              ? NotAnInteger(arguments[wrong], *call.arguments[wrong])
                              : "not " + KindPhrase(arguments[wrong]);
  throw SessionError(sameCount->Name() + ": " + parameters[wrong].name + " (argument " +
                     std::to_string(wrong + 1) + ") is " + WithArticle(parameters[wrong].typeName) +
                     ", " + why + ": " + sameCount->declaration);
}

// A whole number beyond 32 bits is read as a Double, and is named as the
// number it is: as typed, when it was typed (a Double keeps only its first
// 17 digits), else as the session shows it.
std::string Session::NotAnInteger(const Held& held, const Expression& source) const {
  if (KindOf(held) != Kind::Double) return "not " + KindPhrase(held);
  const double value = held.value.AsDouble();
  // The isfinite test is needed because trunc of an infinity equals itself, which would pass it
  // off as a whole number.
  const bool whole = isfinite(value) && value == trunc(value);
  // A Double such as 5.0 or 1.5 is refused for its type. Only a whole value outside the range,
  // such as 4294967296, goes on to the message about 32 bits.
  if (!whole || (value >= INT32_MIN && value <= INT32_MAX)) return "not " + KindPhrase(held);
  const std::string number =
      source.kind == Expression::Kind::Double ? source.source : FormatDouble(value);
  return "and " + number + " does not fit in 32 bits";
}

std::string Session::NoSuchMember(const std::string& className, const std::string& name) const {
  const Member* nearest = vocabulary_->Nearest(className, name);
  const std::vector<const Member*> elsewhere = vocabulary_->NamedAnywhere(name);
  std::string line = className + " has no member " + name;
  // The name found elsewhere comes before a near spelling, because an exact name on another class,
  // or as a global method, says more about the mistake. A class without any registered members is
  // reported next, as no nearest member could exist there.
  if (!elsewhere.empty()) {
    const Member& other = *elsewhere.front();
    const std::string owner =
        other.className.empty() ? "a global method" : "a member of " + other.className;
    return line + "; " + other.Name() + " is " + owner + ": " + other.declaration;
  }
  if (vocabulary_->MembersOf(className).empty()) {
    return line + ": the plugin registered no " + className + " members in this host";
  }
  if (nearest == nullptr) return line + "; help lists its members";
  return line + "; nearest: " + nearest->declaration;
}

// Explains a name that Lookup or CallNamed could not resolve. Exact matches come first, in the
// order builtin, member or global method, encoding; near spellings follow, with bound names before
// global methods.
std::string Session::NotAValue(const std::string& name) const {
  if (IsBuiltin(name)) return name + " is made with its arguments: " + BuiltinNamed(name)->usage;
  const std::vector<const Member*> members = vocabulary_->NamedAnywhere(name);
  if (!members.empty()) {
    const Member& member = *members.front();
    if (member.className.empty()) return name + " is a global method: " + member.declaration;
    return member.Name() + " is a member of " + member.className + "; call it on a value, as x." +
           member.Name() + ": " + member.declaration;
  }
  uint32_t code;
  if (EncodingCode(name, code))
    return name + " names an encoding, as in String(\"text\", " + name + ")";
  const Binding* nearest = nullptr;
  for (const Binding& binding : bindings_) {
    // Only a strictly smaller distance replaces the candidate, so of two equally near names the
    // one bound earlier is suggested.
    if (IsNearMiss(name, binding.name) &&
        (nearest == nullptr ||
         EditDistance(binding.name, name) < EditDistance(nearest->name, name))) {
      nearest = &binding;
    }
  }
  if (nearest != nullptr) return "no value is named " + name + "; nearest: " + nearest->name;
  if (const Member* global = vocabulary_->Nearest("", name)) {
    return "no value is named " + name + "; nearest: " + global->declaration;
  }
  return "no value is named " + name;
}

// --- Calls

Value Session::Guarded(const std::string& what, const std::string& targetLabel,
                       const std::function<Value()>& call) {
  // The call is run twice, first as a trial in a child process and then here, so `call` must give
  // the same effect when repeated from the same state. The snapshots come first, as they must hold
  // the state before the real call.
  TakeSnapshots(targetLabel);
  const Trial trial = RunTrial([&] { call(); });
  // Both throws leave before callMade_ is set and before the call runs in this process, which is
  // what lets the messages say that nothing changed.
  if (trial.ending == Trial::Ending::Stopped) throw CallStopped("stopped; nothing changed");
  if (trial.ending == Trial::Ending::Faulted) {
    throw CallFault(trial.fault + " in " + what +
                    ", run first in a child process; nothing changed");
  }
  callMade_ = true;
  Value result;
  // The trial's result is discarded; the value handed back comes from this second run.
  RunPastStopping([&] { result = call(); });
  return result;
}

void Session::CheckMisuse() {
  const std::vector<std::string>& misuse = host_->Misuse();
  // misuseSeen_ is how many entries of the host's list have been reported. It lasts from one
  // statement to the next, so an entry is said once, and it adds a failure even when the statement
  // itself succeeded.
  for (; misuseSeen_ < misuse.size(); ++misuseSeen_) {
    Say("misuse: " + misuse[misuseSeen_]);
    ++failures_;
  }
}

}  // namespace session

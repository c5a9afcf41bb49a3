// A session over the plugin: names bound to host values, one statement a
// line (parser.h), each call checked against the member's registered
// declaration and tried in a forked child before it is made (trial.h), and
// after it every result and every block it changed, with the changed bytes
// marked.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/parser.h"
#include "session/render.h"
#include "session/vocabulary.h"
#include "standin/host.h"

namespace session {

class Session {
 public:
  // Loads the plugin into a stand-in host with its default options; throws
  // std::exception, with a one-line message, when it cannot.
  explicit Session(std::string pluginPath);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one line and prints what it shows. False once the session ends.
  bool Run(std::string_view line);
  // How many lines were refused or faulted, or saw the plugin misuse a host object.
  size_t Failures() const { return failures_; }
  // The host the plugin is loaded in now; `host` commands replace it.
  const standin::Host& CurrentHost() const { return *host_; }
  // Words worth completing as they are typed: commands, session builtins,
  // members and bound names.
  std::vector<std::string> Words() const;

 private:
  enum class Kind { Integer, Double, Boolean, Nil, String, Block, FolderItem, Instance, Released };

  // A value as the session holds it: what crosses a call, and for an object
  // one reference, the session's.
  struct Held {
    standin::Value value;
    std::string className;  // an instance's class
    // An Integer read from a field that holds no address, as a buffer's
    // size: shown as the number it is, whatever memory it might point into.
    bool plainNumber = false;
  };
  struct Binding {
    std::string name;
    Held held;
  };
  struct Temporary {
    Held held;
    std::string label;  // the expression that made it
  };
  // Bytes of memory the session can show: a block's, or an instance's buffer.
  struct Region {
    std::string label;
    std::string owner;  // the name of the value it belongs to: the block, or the instance
    const uint8_t* begin;
    size_t size;
    bool isBuffer = false;  // an instance's, which it frees when it closes
  };
  // A handle HandleTo made: the master pointer, and the block whose bytes it
  // points at, which the handle keeps alive.
  struct Handle {
    uint32_t masterPointer;
    standin::ObjectRef block;
  };
  struct Snapshot {
    Region region;
    std::optional<std::vector<uint8_t>> bytes;  // nothing when the session could not copy them
  };
  struct InstanceState {
    standin::ObjectRef instance;
    std::vector<uint32_t> words;  // the properties the host reads from its data
  };

  // A value the session makes itself (builtins.cpp), with its usage and
  // meaning as help shows them; `make` is null for New, which the parser reads.
  struct Builtin {
    const char* name;
    const char* usage;
    const char* meaning;
    size_t leastArguments;
    size_t mostArguments;
    Held (Session::*make)(const Expression& call);
  };
  static std::span<const Builtin> Builtins();
  static const Builtin* BuiltinNamed(std::string_view name);
  // A value made by a call, as OpenEnded(16), in any case.
  static bool IsBuiltin(std::string_view name);

  // --- Statements
  bool Execute(const Statement& statement);
  void Evaluate(const Expression& expression);
  void Bind(const std::string& name, const Expression& expression);
  void Assign(const Expression& member, const Expression& value);
  void Show(const std::vector<std::string>& words);
  // Long values cut at kRowsShown rows, with the way to see a bound one whole.
  RowLimit LimitFor(const std::string& name) const;
  void EndStatement();

  // --- Values
  Held Eval(const Expression& expression, bool needsValue);
  Held Lookup(const std::string& name) const;
  Held CallMember(const Expression& call, bool needsValue);
  Held CallNamed(const Expression& call, bool needsValue);
  Held MakeNew(const Expression& made);
  Held MakeBuiltin(const Expression& call);
  Held MakeOpenEnded(const Expression& call);
  Held MakeNullData(const Expression& call);
  Held MakeString(const Expression& call);
  Held MakeFolderItem(const Expression& call);
  Held MakeHandle(const Expression& call);
  Held MakeBoolean(const Expression& call);
  Held Negated(const Expression& negate);
  Held ReadProperty(const Held& self, const Member& property, const Expression& read);
  Held HoldNew(standin::ObjectRef object, const std::string& label, std::string className = "");
  Held Result(const standin::Value& result, const Expression& call);
  std::vector<Held> EvalArguments(const Expression& call);
  std::vector<uint8_t> BytesArgument(const Expression& argument);
  int32_t IntegerArgument(const Expression& argument, std::string_view what);
  void Release(const Held& held);
  // Refuses a block over memory an instance has freed.
  void CheckUsable(const Held& held, const Expression& source) const;
  // Every held block over `freed` becomes stale.
  void MarkStale(const Region& freed);

  Kind KindOf(const Held& held) const;
  std::string KindPhrase(const Held& held) const;
  // Why `held`, the value of `source`, is no Integer: "not a String", or
  // "and 99999999999 does not fit in 32 bits".
  std::string NotAnInteger(const Held& held, const Expression& source) const;
  std::string ClassOfTarget(const Held& self, const Expression& target) const;
  // The overload of `call` whose parameters take its `arguments`.
  const Member& PickOverload(const std::vector<const Member*>& overloads, const Expression& call,
                             const std::vector<Held>& arguments) const;
  bool Fits(standin::ValueType type, const Held& held) const;
  // The value as a parameter of `type` takes it: an Integer becomes a Double.
  standin::Value ConvertedTo(standin::ValueType type, const Held& held) const;
  std::vector<standin::Value> Converted(const Member& member,
                                        const std::vector<Held>& arguments) const;
  std::string NoSuchMember(const std::string& className, const std::string& name) const;
  std::string NotAValue(const std::string& name) const;

  // --- Calls
  standin::Value Guarded(const std::string& what, const std::string& targetLabel,
                         const std::function<standin::Value()>& call);
  void CheckMisuse();

  // --- Memory and changes
  // Memory with an extent of its own: sized blocks, open-ended blocks the
  // session made, instances' buffers.
  std::vector<Region> Bases() const;
  // The bases, then the open-ended blocks that lie in one of them.
  std::vector<Region> Regions() const;
  // The fields of an instance that show a buffer: a block over it, and two
  // Integers, its address and its size; with the block's data and the size
  // they held when read.
  struct BufferFields {
    const Member* memory;
    const Member* address;
    const Member* size;
    const uint8_t* data;
    uint32_t byteCount;
  };
  std::optional<BufferFields> BufferFieldsOf(const Held& instance) const;
  // The buffer the fields show, named for `label`; nothing when its size is
  // none or more than an Integer counts.
  static std::optional<Region> BufferOf(const std::string& label, const BufferFields& fields);
  std::optional<Region> BufferOf(const std::string& label, const Held& instance) const;
  // The base that holds the byte at `data`.
  static std::optional<Region> BaseHolding(const uint8_t* data, const std::vector<Region>& bases);
  std::vector<std::pair<std::string, const Held*>> Named() const;
  void TakeSnapshots(const std::string& targetLabel);
  // A copy of the region's bytes; nothing, said in a line, when the session
  // cannot afford one.
  std::optional<std::vector<uint8_t>> CopyOf(const Region& region) const;
  // Prints each block the statement's calls changed; false when none.
  bool ReportChanges();
  // Whether the statement's calls could change nothing the session did not copy.
  bool EveryChangeShown() const;

  // --- Writing values
  void Say(const std::string& line) const;
  void Say(const std::vector<std::string>& lines) const;
  std::vector<std::string> Describe(const std::string& lead, const Held& held,
                                    const RowLimit& limit = {kRowsShown, ""}) const;
  std::vector<std::string> DescribeBlock(const std::string& lead, standin::ObjectRef block) const;
  std::vector<std::string> DescribeInstance(const std::string& lead, const std::string& label,
                                            const Held& instance, const RowLimit& limit) const;
  std::string IntegerText(int32_t value) const;
  // "byte 16 of b" for an address in or near known memory; empty otherwise.
  std::string LocationOf(uint32_t address) const;
  std::string AddressPhrase(uint32_t address) const;
  // How a block presents itself, and the bytes the session can show of it.
  std::pair<std::string, std::span<const uint8_t>> BlockHeader(standin::ObjectRef block) const;
  std::vector<uint32_t> InstanceWords(const Held& instance) const;

  // --- Help and the host
  void Help(const std::vector<std::string>& words) const;
  void HelpOnEverything() const;
  void HostCommand(const std::vector<std::string>& words);
  void DescribeHost() const;
  void Reload(standin::HostOptions options);

  std::string pluginPath_;
  standin::HostOptions options_;
  std::unique_ptr<standin::Host> host_;
  std::unique_ptr<Vocabulary> vocabulary_;
  std::vector<Binding> bindings_;
  std::vector<Temporary> temporaries_;                 // released when the statement ends
  std::map<standin::ObjectRef, size_t> ownedLengths_;  // bytes behind open-ended blocks made here
  std::deque<Handle> handles_;
  // Blocks over an instance's buffer that it has freed since: no call may use them.
  std::set<standin::ObjectRef> staleBlocks_;
  std::vector<Snapshot> snapshots_;  // earliest bytes of each region in this statement
  std::vector<InstanceState> instanceStates_;
  bool callMade_ = false;
  size_t failures_ = 0;
  size_t misuseSeen_ = 0;
};

}  // namespace session

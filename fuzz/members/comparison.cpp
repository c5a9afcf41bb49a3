// Comparing a call's outcome on the plugin with the model's, and describing
// what differs.
#include <string.h>

#include <algorithm>

#include "members/calls.h"

namespace fuzz_members {

namespace {

const char* EventName(standin::ServiceEvent::Kind kind) {
  switch (kind) {
    case standin::ServiceEvent::Kind::Made:
      return "made";
    case standin::ServiceEvent::Kind::Released:
      return "released";
    case standin::ServiceEvent::Kind::Tagged:
      return "tagged";
    case standin::ServiceEvent::Kind::FilledFSSpec:
      return "filled an FSSpec record from";
  }
  return "?";
}

}  // namespace

// The order matters. CompareEvents runs first because SameEvent ties each new model object to the
// plugin's reference, and the result, made-object and census checks look objects up by that
// reference. Each check throws Mismatch through Differ at the first difference, so a later one
// runs only when the earlier ones agreed.
void CallRun::Compare(const model::Outcome& outcome, const PluginResult& plugin) {
  CompareEvents(outcome, plugin);
  CompareResult(outcome.result, plugin.value);
  CompareMemory();
  CompareMadeObjects(outcome);
  CompareCensus();
  // Reached only when everything matched. An object made and freed within the same call is no
  // longer alive, so it is not adopted.
  for (const model::Effect& effect : outcome.effects) {
    if (effect.kind == model::Effect::Kind::Made && scene_.world().IsAlive(effect.object)) {
      scene_.Adopt(effect.object);
    }
  }
}

void CallRun::CompareResult(const model::Value& expected, const standin::Value& actual) {
  std::string modelText = DescribeValue(expected);
  std::string pluginText;
  bool same = true;
  switch (expected.type) {
    case model::Type::Nothing:
      same = actual.IsNothing();
      pluginText = actual.IsNothing() ? "nothing" : "a value";
      break;
    case model::Type::Integer:
      same = actual.AsInteger() == expected.integer;
      pluginText = std::to_string(actual.AsInteger());
      break;
    case model::Type::Boolean:
      // The whole word is compared, not its truth, so two words that both count as true but differ
      // in some bit are a mismatch.
      same = actual.BooleanWord() == expected.word;
      pluginText = "Boolean word " + HexWord(actual.BooleanWord());
      break;
    case model::Type::Double: {
      const double number = actual.AsDouble();
      // Comparing bits rather than using == lets a NaN equal an identical NaN and keeps 0.0 apart
      // from -0.0.
      same = memcmp(&number, &expected.number, sizeof number) == 0;
      pluginText = DescribeDouble(number);
      break;
    }
    // The remaining types are compared as references. A result made by this very call resolves
    // because CompareEvents has already named it.
    default:
      same = actual.AsObject() == scene_.RefOf(expected.object);
      pluginText = actual.AsObject() == nullptr
                       ? "nil"
                       : "the object at " + HexWord(reinterpret_cast<uintptr_t>(actual.AsObject()));
      break;
  }
  if (!same) Differ("the results differ: model " + modelText + ", plugin " + pluginText);
}

void CallRun::CompareEvents(const model::Outcome& outcome, const PluginResult& plugin) {
  std::vector<model::Effect> expected;
  // Allocated and Freed have no counterpart among the host's events, and SameEvent rejects them,
  // so leaving them in would make a matching call fail.
  for (const model::Effect& effect : outcome.effects) {
    if (effect.kind != model::Effect::Kind::Allocated &&
        effect.kind != model::Effect::Kind::Freed) {
      expected.push_back(effect);
    }
  }
  // Running to the longer length makes a missing or extra effect a mismatch. With 2 expected and 3
  // plugin events, i = 2 is past the expected list and is reported as effect 3. The bounds tests
  // come before SameEvent so that neither list is indexed past its end.
  for (size_t i = 0; i < std::max(expected.size(), plugin.events.size()); ++i) {
    if (i >= expected.size() || i >= plugin.events.size() ||
        !SameEvent(expected[i], plugin.events[i])) {
      std::string what = "the host effects differ at effect " + std::to_string(i + 1) + ":";
      for (const model::Effect& effect : expected) {
        what += "\n    model:  " + DescribeEffect(effect);
      }
      for (const auto& event : plugin.events) what += "\n    plugin: " + DescribeEvent(event);
      Differ(what);
    }
  }
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind. The return after it serves only values outside the enum.
standin::ObjectKind CallRun::HostKindOf(model::ObjectKind kind) {
  switch (kind) {
    case model::ObjectKind::Block:
      return standin::ObjectKind::MemoryBlock;
    case model::ObjectKind::String:
      return standin::ObjectKind::String;
    case model::ObjectKind::FolderItem:
      return standin::ObjectKind::FolderItem;
    case model::ObjectKind::Instance:
      return standin::ObjectKind::Instance;
  }
  return standin::ObjectKind::Instance;
}

// Not a pure test: a matching Made event records a name in the scene. The pairs must therefore be
// visited in order, since a later Released or Tagged effect on an object made in the same call
// finds its reference through that name.
bool CallRun::SameEvent(const model::Effect& effect, const standin::ServiceEvent& event) {
  using Kind = standin::ServiceEvent::Kind;
  switch (effect.kind) {
    case model::Effect::Kind::Made:
      if (event.kind != Kind::Made || event.objectKind != HostKindOf(effect.objectKind)) {
        return false;
      }
      scene_.Name(effect.object, event.object);
      return true;
    case model::Effect::Kind::Released:
      return event.kind == Kind::Released && event.object == scene_.RefOf(effect.object);
    case model::Effect::Kind::Tagged:
      return event.kind == Kind::Tagged && event.object == scene_.RefOf(effect.object) &&
             event.encoding == effect.encoding;
    case model::Effect::Kind::FilledFSSpec:
      return event.kind == Kind::FilledFSSpec && event.object == scene_.RefOf(effect.object) &&
             Scene::AddressOf(event.record) == effect.address;
    default:
      return false;
  }
}

void CallRun::CompareMemory() {
  const model::Memory& memory = scene_.world().memory;
  for (const auto& [base, bytes] : memory.Regions()) {
    // Below kTopOfMemory a model address is also a real address in this process, so the plugin's
    // bytes can be read straight through it. At or above it the address exists only in the model
    // and must not be dereferenced.
    if (base >= model::kTopOfMemory) continue;  // a made block's, compared with the block
    const auto* real = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base));
    if (memcmp(real, bytes.data(), bytes.size()) == 0) continue;
    // The scan needs no bound because memcmp has just shown that some byte within the region
    // differs.
    size_t at = 0;
    while (real[at] == bytes[at]) ++at;
    Differ(DescribeDifference(scene_.RegionLabel(base), base, memory.BytesBefore(base), bytes,
                              std::vector<uint8_t>(real, real + bytes.size()), at));
  }
}

std::string CallRun::DescribeDifference(const std::string& label, Address base,
                                        const std::vector<uint8_t>& before,
                                        const std::vector<uint8_t>& expected,
                                        const std::vector<uint8_t>& actual, size_t at) {
  // The window starts up to 16 bytes before the difference and spans at most 48. For at = 20 in
  // 100 bytes, from is 4 and bytes 4 to 51 are shown; for at = 5 in 10 bytes, it is bytes 0 to 9.
  // Since at lies inside the data, from does too, and the subtraction below cannot wrap.
  const size_t from = at >= 16 ? at - 16 : 0;
  const size_t count = std::min<size_t>(expected.size() - from, 48);
  char line[160];
  // A long label is cut to fit the buffer rather than written past it.
  snprintf(line, sizeof line,
           "the first differing byte is byte %zu of %s, at %s: model %02X, plugin %02X", at,
           label.c_str(), HexWord(base + at).c_str(), expected[at], actual[at]);
  std::string text = line;
  text += "\n    bytes " + std::to_string(from) + " to " + std::to_string(from + count - 1) +
          " of " + std::to_string(expected.size()) + ":";
  text += "\n    before: " + HexBytes(before.data() + from, count);
  text += "\n    model:  " + HexBytes(expected.data() + from, count);
  text += "\n    plugin: " + HexBytes(actual.data() + from, count);
  return text;
}

void CallRun::CompareMadeObjects(const model::Outcome& outcome) {
  Host& host = scene_.host();
  for (const model::Effect& effect : outcome.effects) {
    // An object freed before the call ended has no final state to compare; its making and release
    // were already matched as events.
    if (effect.kind != model::Effect::Kind::Made || !scene_.world().IsAlive(effect.object)) {
      continue;
    }
    const model::Object& object = scene_.world().Get(effect.object);
    const ObjectRef ref = scene_.RefOf(effect.object);
    const std::string label = "the new " + scene_.Label(effect.object);
    switch (object.kind) {
      case model::ObjectKind::Block: {
        if (host.SizeOf(ref) != object.block.reportedSize) {
          Differ(label + " reports size " + std::to_string(host.SizeOf(ref)) + ", the model's " +
                 std::to_string(object.block.reportedSize));
        }
        const Address data = Scene::AddressOf(host.DataOf(ref));
        // A block over real memory must lie at the same address on both sides. Otherwise the
        // model's address is its own invention and can't match the plugin's, so the contents are
        // compared instead.
        if (object.block.data < model::kTopOfMemory) {
          if (data != object.block.data) {
            Differ(label + " lies at " + HexWord(data) + ", the model's at " +
                   HexWord(object.block.data));
          }
        } else {
          const std::vector<uint8_t>& bytes = scene_.world().memory.Regions().at(object.block.data);
          const std::vector<uint8_t> actual = host.BytesOf(ref, bytes.size());
          if (actual != bytes) {
            size_t at = 0;
            while (actual[at] == bytes[at]) ++at;
            // A new block has no earlier contents, so the "before" row is filled with zeros.
            Differ(DescribeDifference(label, data, std::vector<uint8_t>(bytes.size()), bytes,
                                      actual, at));
          }
        }
        break;
      }
      case model::ObjectKind::String: {
        const std::vector<uint8_t>& text = object.string.text;
        const std::string actual = host.TextOf(ref);
        // The string is built from the full byte range, so embedded zero bytes and the length
        // count. Equal text under a different encoding is still a mismatch.
        if (actual != std::string(text.begin(), text.end()) ||
            host.EncodingOf(ref) != object.string.encoding) {
          Differ(label + " holds \"" +
                 standin::Hex({reinterpret_cast<const uint8_t*>(actual.data()), actual.size()}) +
                 "\" tagged " + HexWord(host.EncodingOf(ref)) + ", the model's \"" +
                 HexBytes(text.data(), text.size()) + "\" tagged " +
                 HexWord(object.string.encoding));
        }
        break;
      }
      case model::ObjectKind::FolderItem:
        // The expected item is worked out from the record bytes the model kept in madeFrom, which
        // must be set for every FolderItem that gets here.
        if (!(host.SpecOf(ref) == standin::FolderItemSpecOf(object.folderItem.madeFrom->data()))) {
          Differ(label + " is not the item of the record it was made from");
        }
        break;
      // This is a mismatch even if model and plugin agree on it, as SameEvent would let such a
      // pair through.
      case model::ObjectKind::Instance:
        Differ("a service made an instance");
    }
  }
}

// Covers all the model's objects, not just those the call touched. An object freed on one side
// only shows as a missing key, and a leaked reference as a differing count, such as 2 against 1.
void CallRun::CompareCensus() {
  std::map<ObjectRef, int32_t> expected;
  for (const auto& [id, object] : scene_.world().Objects()) {
    expected[scene_.RefOf(id)] = object.references;
  }
  if (expected != scene_.host().Census()) {
    std::string what = "the host's objects and reference counts differ from the model's:";
    for (const auto& [ref, count] : scene_.host().Census()) {
      what += "\n    plugin: " + HexWord(reinterpret_cast<uintptr_t>(ref)) + " with " +
              std::to_string(count);
    }
    for (const auto& [ref, count] : expected) {
      what += "\n    model:  " + HexWord(reinterpret_cast<uintptr_t>(ref)) + " with " +
              std::to_string(count);
    }
    Differ(what);
  }
}

std::string CallRun::DescribeDouble(double number) {
  char text[64];
  uint64_t bits;
  memcpy(&bits, &number, sizeof bits);
  // Seventeen significant digits identify any finite double, and the bits tell NaNs apart. 1.0
  // gives "1 (3FF0000000000000)".
  snprintf(text, sizeof text, "%.17g (%016llX)", number, static_cast<unsigned long long>(bits));
  return text;
}

std::string CallRun::DescribeValue(const model::Value& value) const {
  switch (value.type) {
    case model::Type::Nothing:
      return "nothing";
    case model::Type::Integer:
      // The cast keeps a negative number to 32 bits, so -1 is shown as FFFFFFFF.
      return std::to_string(value.integer) + " (" + HexWord(static_cast<uint32_t>(value.integer)) +
             ")";
    case model::Type::Boolean:
      return "Boolean word " + HexWord(value.word);
    case model::Type::Double:
      return DescribeDouble(value.number);
    default:
      return scene_.Label(value.object);
  }
}

std::string CallRun::DescribeEffect(const model::Effect& effect) const {
  switch (effect.kind) {
    case model::Effect::Kind::Made:
      return "made " + scene_.Label(effect.object);
    case model::Effect::Kind::Released:
      return "released " + scene_.Label(effect.object);
    case model::Effect::Kind::Tagged:
      return "tagged " + scene_.Label(effect.object) + " " + HexWord(effect.encoding);
    case model::Effect::Kind::FilledFSSpec:
      return "filled the record at " + HexWord(effect.address) + " from " +
             scene_.Label(effect.object);
    // CompareEvents has already dropped the kinds that would land here.
    default:
      return "?";
  }
}

// Objects are shown by address rather than by label, because an event that failed to match may
// concern an object the model has no name for.
std::string CallRun::DescribeEvent(const standin::ServiceEvent& event) {
  std::string text =
      std::string(EventName(event.kind)) + " " + HexWord(reinterpret_cast<uintptr_t>(event.object));
  if (event.kind == standin::ServiceEvent::Kind::Tagged) text += " " + HexWord(event.encoding);
  if (event.kind == standin::ServiceEvent::Kind::FilledFSSpec) {
    text += " at " + HexWord(reinterpret_cast<uintptr_t>(event.record));
  }
  return text;
}
}  // namespace fuzz_members

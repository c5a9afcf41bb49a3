// One call, drawn from the input and made on both the model and the plugin.
#pragma once

#include <string>
#include <vector>

#include "members/report.h"
#include "members/scene.h"

namespace fuzz_members {

struct PluginResult {
  standin::Value value;
  std::vector<standin::ServiceEvent> events;
};

class CallRun {
 public:
  CallRun(Scene& scene, Oracle& oracle, Member member, ObjectId self,
          std::vector<model::Value> arguments)
      : scene_(scene),
        oracle_(oracle),
        info_(model::InfoOf(member)),
        self_(self),
        arguments_(std::move(arguments)) {}

  // Makes the call on both, unless the model says it touches unowned memory.
  void Run();

  // The blocks the call names, with their first bytes before the call.
  std::string DescribeBlocks() const;

  std::string Describe() const;

 private:
  model::Outcome CallModel();

  standin::Value HostValue(const model::Value& value) const;

  PluginResult CallPlugin();

  // --- Comparing

  void Compare(const model::Outcome& outcome, const PluginResult& plugin);

  [[noreturn]] void Differ(const std::string& what) { throw Mismatch{what}; }

  void CompareResult(const model::Value& expected, const standin::Value& actual);

  // The object-level effects, in order: what was made, released, tagged and filled.
  void CompareEvents(const model::Outcome& outcome, const PluginResult& plugin);

  static standin::ObjectKind HostKindOf(model::ObjectKind kind);

  // A Made event names the model's new object from then on.
  bool SameEvent(const model::Effect& effect, const standin::ServiceEvent& event);

  // Every byte of every region the scene owns.
  void CompareMemory();

  static std::string DescribeDifference(const std::string& label, Address base,
                                        const std::vector<uint8_t>& before,
                                        const std::vector<uint8_t>& expected,
                                        const std::vector<uint8_t>& actual, size_t at);

  // What the call made and kept: blocks with their size and bytes, Strings
  // with their text and tag, FolderItems with what they hold.
  void CompareMadeObjects(const model::Outcome& outcome);

  // Every live object and its references, on both.
  void CompareCensus();

  // --- Descriptions

  static std::string DescribeDouble(double number);

  std::string DescribeValue(const model::Value& value) const;

  std::string DescribeEffect(const model::Effect& effect) const;

  static std::string DescribeEvent(const standin::ServiceEvent& event);

  Scene& scene_;
  Oracle& oracle_;
  const model::MemberInfo& info_;
  ObjectId self_;
  std::vector<model::Value> arguments_;
};

// A member, its self and arguments drawn from the input, and the faults the
// host shows it; made on both and compared.
void MakeOneCall(Scene& scene, Oracle& oracle);

}  // namespace fuzz_members

// Every member whose work goes to a vector kernel (and the copies beside
// them), held to the reference model (tests/model) in the plugin file this
// run loads: every length from 0 to 300 and random lengths up to 64 KiB, each
// with its range starting at 16 alignments. The plugin chooses its kernels'
// versions by the processor's vector level, so this sweep, run under an
// emulator that hides processor features (tests/CMakeLists.txt), holds each
// level's versions to the model in the plugin's own code, the Mac OS X
// bundle's included.
//
// Each case is one call, made on blocks the host owns (guarded after their
// last byte) and given to the model over a copy of the same memory at the
// same addresses. The result and every byte of every block must agree; the
// first case that differs is reported with its length, its alignment and the
// first differing byte, and ends its member's sweep.
#include <stdio.h>

#include <string>

#include "kernels/kernel_test_support.h"
#include "support/plugin_test.h"
#include "support/vector_level.h"
#include "zkt_model/members.h"

namespace {

namespace model = zkt_model;
using kernel_tests::Random;
using kernel_tests::RandomBytes;
using kernel_tests::Uniform;
using model::Member;

constexpr uint64_t kSeed = 0x7377656570;
constexpr size_t kEveryLengthUpTo = 300;
constexpr size_t kLongestLength = 64 * 1024;
constexpr int kRandomLengths = 4;
constexpr unsigned kAlignments = 16;
// A range's alignment is its first byte's distance from the last multiple of
// this, wider than any vector the kernels load.
constexpr size_t kBoundary = 64;
// Bytes before each range, which no call may change.
constexpr size_t kLead = 16;

// Bytes of the first `letters` values alone, for searches whose filters
// then let many candidates through.
Bytes RandomLetters(Random& random, size_t count, unsigned letters) {
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % letters);
  return bytes;
}

// --- Cases

// A block of a case: its bytes, and the byte where its range starts, which
// the sweep places at `alignment`.
struct CaseBlock {
  Bytes bytes;
  size_t rangeStart;
  unsigned alignment;
};

// An argument: an Integer, or a block or String of the case by its index.
struct Argument {
  enum class Kind { Integer, Block, String } kind;
  int32_t value;
};

Argument Integer(size_t value) { return {Argument::Kind::Integer, static_cast<int32_t>(value)}; }
Argument Integer(int64_t value) { return {Argument::Kind::Integer, static_cast<int32_t>(value)}; }
Argument BlockArgument(int32_t index) { return {Argument::Kind::Block, index}; }

// One call, made on blocks[0].
struct SweepCase {
  std::vector<CaseBlock> blocks;
  std::vector<Bytes> strings;
  std::vector<Argument> arguments;
};

// The second operand of a two-block case starts at another alignment than the first.
unsigned OtherAlignment(unsigned alignment) { return (alignment * 5 + 3) % kAlignments; }

// Where in its byte a bit range starts, and how many bits short of a whole
// byte it ends: every pair of the two over the 16 alignments, so that a
// bit range lies on its bytes in each of the ways the kernels tell apart.
unsigned LeadingBits(unsigned alignment) { return alignment % 8; }
unsigned MissingBits(unsigned alignment) { return (alignment * 3 + alignment / 8) % 8; }

// A range of `length` bytes after kLead bytes: MirrorBytesZKT, the swaps and InvertBytesZKT.
SweepCase ByteTransform(size_t length, unsigned alignment, Random& random) {
  return {{{RandomBytes(random, kLead + length), kLead, alignment}},
          {},
          {Integer(kLead), Integer(length)}};
}

// Bits from LeadingBits into byte kLead to MissingBits short of the end of
// the length's last byte.
SweepCase BitTransform(size_t length, unsigned alignment, Random& random) {
  const size_t bits = length == 0 ? 0 : 8 * length - MissingBits(alignment);
  return {{{RandomBytes(random, kLead + length + 1), kLead, alignment}},
          {},
          {Integer(8 * kLead + LeadingBits(alignment)), Integer(bits)}};
}

// A range and a copy of it, equal, or one byte off somewhere or at the end.
SweepCase Compare(size_t length, unsigned alignment, Random& random) {
  Bytes mine = RandomBytes(random, kLead + length);
  Bytes other(mine.begin(), mine.end());
  if (length != 0 && (length + alignment) % 3 != 0) {
    const size_t differs =
        (length + alignment) % 3 == 1 ? Uniform(random, 0, length - 1) : length - 1;
    other[kLead + differs] = static_cast<uint8_t>(other[kLead + differs] + Uniform(random, 1, 255));
  }
  return {{{mine, kLead, alignment}, {other, kLead, OtherAlignment(alignment)}},
          {},
          {Integer(kLead), Integer(length), BlockArgument(1), Integer(kLead)}};
}

// A move within one block, forward or back by a distance that depends on the alignment.
SweepCase CopyWithin(size_t length, unsigned alignment, Random& random) {
  static constexpr size_t kDistances[] = {1, 3, 15, 16, 17, 31, 32, 33};
  const size_t distance = kDistances[alignment % 8];
  const bool forward = alignment < 8;
  const size_t source = forward ? kLead : kLead + distance;
  const size_t destination = forward ? kLead + distance : kLead;
  return {{{RandomBytes(random, 2 * kLead + distance + length), source, alignment}},
          {},
          {Integer(source), Integer(length), Integer(destination)}};
}

SweepCase CopyToBlock(size_t length, unsigned alignment, Random& random) {
  return {{{RandomBytes(random, kLead + length), kLead, alignment},
           {RandomBytes(random, kLead + length), kLead, OtherAlignment(alignment)}},
          {},
          {Integer(kLead), Integer(length), BlockArgument(1), Integer(kLead)}};
}

// A range of `length` bytes of few or all values, and a pattern from it (so
// that it is found, maybe earlier) or made up. Pattern lengths span the
// kernels' vector widths.
struct Search {
  Bytes range;
  Bytes pattern;
};

Search SearchFor(size_t length, unsigned alignment, Random& random) {
  static constexpr size_t kPatternLengths[] = {1,  2,  3,  4,  5,  7,  8,  15,
                                               16, 17, 31, 32, 33, 63, 64, 65};
  const unsigned letters = alignment % 4 == 0 ? 256 : 1 + alignment % 4;
  Search search{RandomLetters(random, kLead + length, letters), {}};
  const size_t patternLength =
      kPatternLengths[(length * 7 + alignment) % std::size(kPatternLengths)];
  if ((length + alignment) % 2 == 0 && patternLength <= length) {
    const size_t from = kLead + Uniform(random, 0, length - patternLength);
    search.pattern.assign(search.range.begin() + from, search.range.begin() + from + patternLength);
  } else {
    search.pattern = RandomLetters(random, patternLength, letters);
  }
  return search;
}

SweepCase FindBytes(size_t length, unsigned alignment, Random& random) {
  Search search = SearchFor(length, alignment, random);
  const size_t patternLength = search.pattern.size();
  Bytes target = RandomBytes(random, kLead);
  target.insert(target.end(), search.pattern.begin(), search.pattern.end());
  return {
      {{search.range, kLead, alignment}, {target, kLead, OtherAlignment(alignment)}},
      {},
      {Integer(kLead), Integer(length), BlockArgument(1), Integer(kLead), Integer(patternLength)}};
}

SweepCase FindString(size_t length, unsigned alignment, Random& random) {
  Search search = SearchFor(length, alignment, random);
  return {{{search.range, kLead, alignment}},
          {search.pattern},
          {Integer(kLead), Integer(length), {Argument::Kind::String, 0}}};
}

// Groups of a size the alignment picks, at steps that run forward, back,
// overlap or repeat one group, copied into about `length` bytes.
SweepCase CopyNthBytes(size_t length, unsigned alignment, Random& random) {
  static constexpr size_t kGroupBytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 32, 33};
  const size_t group = kGroupBytes[alignment];
  const size_t groups = length / group;
  const auto size = static_cast<int64_t>(group);
  const int64_t steps[] = {size, size + 1, size + 3, 2 * size, size + 16, 0, -size};
  const int64_t step = steps[length % std::size(steps)];
  const auto stride = static_cast<size_t>(step < 0 ? -step : step);
  const size_t span = groups == 0 ? 0 : (groups - 1) * stride + group;
  const size_t firstGroup = step < 0 && groups != 0 ? kLead + span - group : kLead;
  return {{{RandomBytes(random, kLead + groups * group), kLead, alignment},
           {RandomBytes(random, kLead + span), kLead, OtherAlignment(alignment)}},
          {},
          {BlockArgument(1), Integer(firstGroup), Integer(kLead), Integer(group), Integer(step),
           Integer(groups)}};
}

// Groups of bits every 2, 4, 8, 16, 32 or 64 bits, which the shuffles
// gather, and at irregular periods, copied from about `length` bytes.
SweepCase CopyNthBits(size_t length, unsigned alignment, Random& random) {
  struct Groups {
    size_t bits;
    size_t skipped;
  };
  static constexpr Groups kGroups[] = {{1, 1},   {2, 2}, {1, 3},  {4, 4},  {1, 7},   {3, 5},
                                       {6, 2},   {8, 8}, {4, 12}, {12, 4}, {16, 16}, {24, 8},
                                       {32, 32}, {5, 4}, {13, 0}, {7, 25}};
  const Groups shape = kGroups[alignment];
  const size_t groups = 8 * length / (shape.bits + shape.skipped);
  const size_t sourceBit = 8 * kLead + LeadingBits(alignment);
  const size_t destinationBit = 8 * kLead + MissingBits(alignment);
  const size_t sourceBits = groups * (shape.bits + shape.skipped);
  return {{{RandomBytes(random, kLead + groups * shape.bits / 8 + 2), kLead, alignment},
           {RandomBytes(random, kLead + sourceBits / 8 + 2), kLead, OtherAlignment(alignment)}},
          {},
          {BlockArgument(1), Integer(sourceBit), Integer(destinationBit), Integer(shape.bits),
           Integer(shape.skipped), Integer(groups)}};
}

struct SweptMember {
  const char* label;  // the model's name for it, distinct where the host's overloads share one
  Member member;
  SweepCase (*make)(size_t length, unsigned alignment, Random& random);
};

void PrintTo(const SweptMember& swept, std::ostream* out) { *out << swept.label; }

const SweptMember kSweptMembers[] = {
    {"MirrorBytesZKT", Member::MirrorBytesZKT, ByteTransform},
    {"SwapBytesZKT", Member::SwapBytesZKT, ByteTransform},
    {"SwapBytes16ZKT", Member::SwapBytes16ZKT, ByteTransform},
    {"SwapBytes32ZKT", Member::SwapBytes32ZKT, ByteTransform},
    {"InvertBytesZKT", Member::InvertBytesZKT, ByteTransform},
    {"MirrorBitsZKT", Member::MirrorBitsZKT, BitTransform},
    {"BytesEqualZKT", Member::BytesEqualZKT, Compare},
    {"CopyBytesWithinZKT", Member::CopyBytesWithinZKT, CopyWithin},
    {"CopyBytesToBlockZKT", Member::CopyBytesToBlockZKT, CopyToBlock},
    {"FindBytesZKT", Member::FindBytesZKT, FindBytes},
    {"FindStringZKT", Member::FindStringZKT, FindString},
    {"CopyNthBytesZKT", Member::CopyNthBytesZKT, CopyNthBytes},
    {"CopyNthBitsZKT", Member::CopyNthBitsZKT, CopyNthBits},
};

// --- Running a case on both

// None of the swept members asks the host anything the model cannot know.
class NoOracle final : public model::HostOracle {
 public:
  std::optional<std::vector<uint8_t>> ConvertedText(model::ObjectId, uint32_t) override {
    ADD_FAILURE() << "a swept member converted a String";
    return std::nullopt;
  }
  std::optional<std::array<uint8_t, 70>> FSSpecRecord(model::ObjectId) override {
    ADD_FAILURE() << "a swept member read a FolderItem";
    return std::nullopt;
  }
  std::optional<model::Address> ZeroFilledBuffer(int32_t) override {
    ADD_FAILURE() << "a swept member allocated a buffer";
    return std::nullopt;
  }
  uint32_t ReferenceOf(model::ObjectId) override {
    ADD_FAILURE() << "a swept member made an object";
    return 0;
  }
};

uint32_t RefWord(ObjectRef ref) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ref)); }
model::Address AddressOf(const void* data) { return reinterpret_cast<uintptr_t>(data); }

std::string Describe(const SweepCase& sweepCase) {
  std::string text = "(";
  for (size_t i = 0; i < sweepCase.arguments.size(); ++i) {
    const Argument& argument = sweepCase.arguments[i];
    text += i ? ", " : "";
    switch (argument.kind) {
      case Argument::Kind::Integer:
        text += std::to_string(argument.value);
        break;
      case Argument::Kind::Block:
        text += "block " + std::to_string(argument.value);
        break;
      case Argument::Kind::String:
        text += "a String of " + std::to_string(sweepCase.strings[0].size()) + " bytes";
        break;
    }
  }
  return text + ")";
}

class MemberSweep : public PluginTest, public ::testing::WithParamInterface<SweptMember> {
 protected:
  // Every length at every alignment, up to the first case that differs.
  void Sweep(const std::vector<size_t>& lengths, Random& random) {
    for (size_t length : lengths) {
      for (unsigned alignment = 0; alignment < kAlignments; ++alignment) {
        const SweepCase sweepCase = GetParam().make(length, alignment, random);
        const std::string difference = Run(sweepCase);
        if (!difference.empty()) {
          ADD_FAILURE() << GetParam().label << ", length " << length << ", alignment " << alignment
                        << ": " << difference << "\n  the call: " << GetParam().label
                        << Describe(sweepCase) << " on block 0, in " << PluginPath()
                        << ", at the vector level " << VectorLevelName(kernels::CpuVectorLevel());
          return;
        }
      }
    }
  }

 private:
  // Runs one case; the description of the first difference, or empty.
  std::string Run(const SweepCase& sweepCase) {
    Made made = Make(sweepCase);
    std::string difference = made.placement;
    if (difference.empty()) difference = RunOnBoth(sweepCase, made);
    for (ObjectRef object : made.refs) host.Release(object);
    return difference;
  }

  // The host's objects of a case and the model's world over the same memory.
  struct Made {
    model::World world;
    std::vector<ObjectRef> refs;  // blocks, then Strings
    std::vector<model::ObjectId> ids;
    std::vector<model::Address> data;  // each block's
    std::string placement;             // why a block is not where the case asks
  };

  Made Make(const SweepCase& sweepCase) {
    Made made;
    for (const CaseBlock& block : sweepCase.blocks) {
      // The block ends where its guard page begins, a page boundary: the
      // bytes after the given ones put its range at its alignment.
      Bytes bytes = block.bytes;
      const size_t padding =
          (kBoundary * 2 - (bytes.size() - block.rangeStart + block.alignment) % kBoundary) %
          kBoundary;
      bytes.resize(bytes.size() + padding, 0xA5);
      const ObjectRef ref = host.NewBlock(bytes);
      const model::Address data = AddressOf(host.DataOf(ref));
      if ((data + block.rangeStart) % kBoundary != block.alignment) {
        made.placement = "a block's range lies at another alignment than the case's";
      }
      made.world.memory.Add(data, bytes);
      made.ids.push_back(
          made.world.AddBlock(data, static_cast<int32_t>(bytes.size()), RefWord(ref)));
      made.refs.push_back(ref);
      made.data.push_back(data);
    }
    for (const Bytes& text : sweepCase.strings) {
      const ObjectRef ref =
          host.NewString({reinterpret_cast<const char*>(text.data()), text.size()});
      model::String string{text, static_cast<int32_t>(text.size()), true, standin::encoding::kUTF8};
      made.ids.push_back(made.world.AddString(string, RefWord(ref)));
      made.refs.push_back(ref);
    }
    return made;
  }

  std::string RunOnBoth(const SweepCase& sweepCase, Made& made) {
    const model::MemberInfo& info = model::InfoOf(GetParam().member);
    std::vector<model::Value> modelArguments;
    std::vector<Value> hostArguments;
    for (size_t i = 0; i < sweepCase.arguments.size(); ++i) {
      const Argument& argument = sweepCase.arguments[i];
      if (argument.kind == Argument::Kind::Integer) {
        modelArguments.push_back(model::Value::OfInteger(argument.value));
        hostArguments.emplace_back(argument.value);
        continue;
      }
      const size_t index = argument.kind == Argument::Kind::Block
                               ? static_cast<size_t>(argument.value)
                               : sweepCase.blocks.size() + static_cast<size_t>(argument.value);
      modelArguments.push_back(model::Value::OfObject(info.parameters[i], made.ids[index]));
      hostArguments.push_back(Value::Object(argument.kind == Argument::Kind::Block
                                                ? standin::ValueType::MemoryBlock
                                                : standin::ValueType::String,
                                            made.refs[index]));
    }
    NoOracle oracle;
    const model::Outcome outcome =
        model::Call(made.world, oracle, info.member, made.ids[0], modelArguments);
    if (outcome.unownedByte) return "the model says the call reaches memory no block holds";
    const Value result = Bound(made.refs[0], hostArguments).Call(made.refs[0], hostArguments);
    std::string difference = CompareResults(info, outcome.result, result);
    for (size_t i = 0; i < sweepCase.blocks.size() && difference.empty(); ++i) {
      difference =
          CompareBytes(i, sweepCase.blocks[i], made.world.memory.Regions().at(made.data[i]),
                       host.BytesOf(made.refs[i]));
    }
    return difference;
  }

  // Bound at the member's first case; the later ones pass the same types.
  const standin::BoundMember& Bound(ObjectRef self, const std::vector<Value>& arguments) {
    if (!bound_) bound_ = host.BindCall(self, model::InfoOf(GetParam().member).name, arguments);
    return *bound_;
  }

  static std::string CompareResults(const model::MemberInfo& info, const model::Value& expected,
                                    const Value& actual) {
    switch (info.result) {
      case model::Type::Nothing:
        return "";
      case model::Type::Integer:
        if (actual.AsInteger() == expected.integer) return "";
        return "the result is " + std::to_string(actual.AsInteger()) + ", the model's " +
               std::to_string(expected.integer);
      case model::Type::Boolean:
        if (actual.BooleanWord() == expected.word) return "";
        return "the result is the Boolean word " + std::to_string(actual.BooleanWord()) +
               ", the model's " + std::to_string(expected.word);
      default:
        return "a swept member gives an object";
    }
  }

  static std::string CompareBytes(size_t index, const CaseBlock& block, const Bytes& expected,
                                  const Bytes& actual) {
    size_t at = 0;
    while (at < expected.size() && expected[at] == actual[at]) ++at;
    if (at == expected.size()) return "";
    char text[200];
    snprintf(text, sizeof text,
             "the first differing byte is byte %lld from the range's start (byte %zu of block %zu, "
             "of %zu bytes): model %02X, plugin %02X",
             static_cast<long long>(at) - static_cast<long long>(block.rangeStart), at, index,
             expected.size(), expected[at], actual[at]);
    return text;
  }

  std::optional<standin::BoundMember> bound_;
};

TEST_P(MemberSweep, MatchesTheModelAtEveryLengthUpTo300) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= kEveryLengthUpTo; ++length) lengths.push_back(length);
  Random random(kSeed);
  Sweep(lengths, random);
}

TEST_P(MemberSweep, MatchesTheModelAtRandomLengthsUpTo64KiB) {
  Random random(kSeed);
  std::vector<size_t> lengths;
  for (int i = 0; i < kRandomLengths; ++i) {
    lengths.push_back(Uniform(random, kEveryLengthUpTo + 1, kLongestLength));
  }
  Sweep(lengths, random);
}

INSTANTIATE_TEST_SUITE_P(EveryVectorMember, MemberSweep, ::testing::ValuesIn(kSweptMembers),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

// The rows of the goal table: what each member is timed on, the baseline it
// is held to, and the goal the ratio of their speeds must reach.
#include <benchmark/benchmark.h>
#include <string.h>

#include <charconv>
#include <functional>
#include <random>
#include <type_traits>

#include "floor_cases.h"
#include "goal_cases.h"
#include "goal_group.h"
#include "kernels/bit_reversal/bit_reversal.h"
#include "kernels/gather/gather.h"
#include "plain_loops.h"

namespace {

using standin::BoundMember;
using standin::ObjectRef;
using standin::Value;

constexpr int32_t kSizes[] = {16, 4 << 10, 1 << 20, 16 << 20};

// Bytes made of runs of one byte: {{31, 'A'}, {1, 'B'}, {32, 'A'}}.
std::vector<uint8_t> Runs(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
  std::vector<uint8_t> bytes;
  for (const auto& [count, byte] : runs) bytes.insert(bytes.end(), count, byte);
  return bytes;
}

// Random bytes, the same on every run.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Eight random bytes that `haystack` does not hold.
std::vector<uint8_t> AbsentFrom(const std::vector<uint8_t>& haystack) {
  for (uint32_t seed = 1;; ++seed) {
    std::vector<uint8_t> pattern = RandomBytes(8, seed);
    if (memmem(haystack.data(), haystack.size(), pattern.data(), pattern.size()) == nullptr) {
      return pattern;
    }
  }
}

// What one size's rows work on, and the members, bound once. Every range
// starts at byte 1 of a block of size + 1 bytes, so that wide accesses are
// unaligned; the haystacks are `size` bytes from byte 0. The baselines work
// on the same bytes, through the blocks' data.
struct Workload {
  // A search pattern: the block FindBytesZKT takes and the String FindStringZKT takes.
  struct Pattern {
    std::vector<uint8_t> bytes;
    ObjectRef block;
    ObjectRef string;
  };

  Workload(int32_t workloadSize, HostKind hostKind)
      : host(BenchHost(hostKind)), kind(hostKind), size(workloadSize) {}
  ~Workload() {
    for (ObjectRef object : owned) host.Release(object);
  }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  ObjectRef Keep(ObjectRef object) { return owned.emplace_back(object); }
  ObjectRef Block(const std::vector<uint8_t>& bytes) { return Keep(host.NewBlock(bytes)); }
  Pattern MakePattern(std::vector<uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {bytes, Block(bytes), Keep(host.NewString(text, standin::encoding::kMacRoman))};
  }
  // Bound on nil, which stands for any block.
  BoundMember Bind(std::string_view member, const std::vector<Value>& arguments) {
    return host.BindCall(nullptr, member, arguments);
  }

  standin::Host& host;
  const HostKind kind;
  const int32_t size;
  std::vector<ObjectRef> owned;  // released with the workload

  // Blocks of size + 1 bytes: transformed, filled and copied within; copied
  // to; compared (equal).
  ObjectRef scratch = Block(std::vector<uint8_t>(size + 1, 0x5A));
  ObjectRef target = Block(std::vector<uint8_t>(size + 1, 0));
  ObjectRef left = Block(std::vector<uint8_t>(size + 1, 'x'));
  ObjectRef right = Block(std::vector<uint8_t>(size + 1, 'x'));
  uint8_t* scratchData = host.DataOf(scratch);
  uint8_t* targetData = host.DataOf(target);
  const uint8_t* leftData = host.DataOf(left);
  const uint8_t* rightData = host.DataOf(right);

  // Haystacks of `size` bytes and the patterns searched for in them.
  const std::vector<uint8_t> randomBytes = RandomBytes(size, 0x5EED);
  ObjectRef random = Block(randomBytes);
  ObjectRef endsInAAAB = Block(Runs({{size - 1, 'A'}, {1, 'B'}}));
  ObjectRef allA = Block(std::vector<uint8_t>(size, 'A'));
  ObjectRef endsInZxx = Block(Runs({{size - 3, 'x'}, {1, 'Z'}, {2, 'x'}}));
  const uint8_t* randomData = host.DataOf(random);
  const uint8_t* endsInAAABData = host.DataOf(endsInAAAB);
  const uint8_t* allAData = host.DataOf(allA);
  const uint8_t* endsInZxxData = host.DataOf(endsInZxx);
  const Pattern absent = MakePattern(AbsentFrom(randomBytes));
  const Pattern aaab = MakePattern(Runs({{3, 'A'}, {1, 'B'}}));
  const Pattern zxx = MakePattern({'Z', 'x', 'x'});
  const Pattern a63b = MakePattern(Runs({{63, 'A'}, {1, 'B'}}));
  const Pattern a31ba32 = MakePattern(Runs({{31, 'A'}, {1, 'B'}, {32, 'A'}}));
  const Pattern a511ba512 = MakePattern(Runs({{511, 'A'}, {1, 'B'}, {512, 'A'}}));

  // A source of `size` bytes, and the groups gathered from it: 2 bytes of
  // every 4, 4 bits of every 8.
  ObjectRef gatherSource = Block(RandomBytes(size, 0x6A7));
  ObjectRef byteGroups = Block(std::vector<uint8_t>(size / 2, 0));
  ObjectRef bitGroups = Block(std::vector<uint8_t>(size / 2, 0));
  const uint8_t* gatherSourceData = host.DataOf(gatherSource);
  uint8_t* byteGroupsData = host.DataOf(byteGroups);
  uint8_t* bitGroupsData = host.DataOf(bitGroups);

  // 64-bit fields whose text is 20 characters long.
  const uint64_t largestUInt64 = UINT64_MAX;
  const int64_t smallestInt64 = INT64_MIN;
  ObjectRef uint64Field = Block(std::vector<uint8_t>(8, 0xFF));
  ObjectRef int64Field = Block({0, 0, 0, 0, 0, 0, 0, 0x80});

  const BoundMember mirrorBytes = Bind("MirrorBytesZKT", {0, 0});
  const BoundMember swapBytes = Bind("SwapBytesZKT", {0, 0});
  const BoundMember swapBytes16 = Bind("SwapBytes16ZKT", {0, 0});
  const BoundMember swapBytes32 = Bind("SwapBytes32ZKT", {0, 0});
  const BoundMember invertBytes = Bind("InvertBytesZKT", {0, 0});
  const BoundMember mirrorBits = Bind("MirrorBitsZKT", {0, 0});
  const BoundMember bytesEqual = Bind("BytesEqualZKT", {0, 0, nullptr, 0});
  const BoundMember findBytes = Bind("FindBytesZKT", {0, 0, nullptr, 0, 0});
  const BoundMember findString = Bind("FindStringZKT", {0, 0, nullptr});
  const BoundMember copyNthBytes = Bind("CopyNthBytesZKT", {nullptr, 0, 0, 0, 0, 0});
  const BoundMember copyNthBits = Bind("CopyNthBitsZKT", {nullptr, 0, 0, 0, 0, 0});
  const BoundMember copyWithin = Bind("CopyBytesZKT", {0, 0, 0});
  const BoundMember copyBetween = Bind("CopyBytesZKT", {0, 0, nullptr, 0});
  const BoundMember fillBytes = Bind("FillBytesZKT", {0, 0, 0});
  const BoundMember mid = Bind("MidZKT", {0, 0});
  const BoundMember append = Bind("AppendZKT", {nullptr});
  const BoundMember getString = Bind("GetStringZKT", {0, 0});
  const BoundMember uint64Str = Bind("UInt64StrZKT", {0});
  const BoundMember int64Str = Bind("Int64StrZKT", {0});
  const BoundMember bytesGetter = host.BindGet(nullptr, "BytesZKT");
  // The getter's registered function, called straight from C.
  int32_t (*const bytesFunction)(ObjectRef) =
      FunctionAt<int32_t(ObjectRef)>(bytesGetter.Function());
  // MirrorBytesZKT's registered function, called straight from C.
  void (*const mirrorFunction)(ObjectRef, int32_t, int32_t) =
      FunctionAt<void(ObjectRef, int32_t, int32_t)>(mirrorBytes.Function());
  // The text of the decimal getters, for the host's String made alone.
  const std::string twentyDigits = "18446744073709551615";
};

using Group = RowGroup<Workload>;

// The reason a row falls short when its kernel, called straight from C on
// the same bytes, is short of the goal too: the member's call is not what
// holds it back.
std::function<std::string()> KernelAlone(const Row& row, const Timed& kernel, const char* name) {
  return [&row, &kernel, name] {
    const double alone = row.baseline->MedianNanoseconds() / kernel.MedianNanoseconds();
    return std::string(name) + " alone, called straight from C on the same bytes, reaches " +
           Fixed(alone) + " of the baseline's speed: the kernel falls short, not the call";
  };
}

// Gives the memcpy baseline, which the copies into new objects share.
const Timed& AddTransformRows(Group& group) {
  const int32_t size = group.Size();
  const Timed& copy = group.Time("memcpy", size, [](Workload& w) {
    memcpy(w.targetData + 1, w.scratchData + 1, static_cast<size_t>(w.size));
  });
  const auto transform = [&](const char* name,
                             const BoundMember Workload::*member) -> const Timed& {
    return group.Time(name, size, [member](Workload& w) {
      return (w.*member).Call(w.scratch, {1, w.size});
    });
  };
  group.Compare("MirrorBytesZKT", transform("MirrorBytesZKT", &Workload::mirrorBytes), copy, 0.9);
  group.Compare("SwapBytesZKT", transform("SwapBytesZKT", &Workload::swapBytes), copy, 0.8);
  group.Compare("SwapBytes32ZKT", transform("SwapBytes32ZKT", &Workload::swapBytes32), copy, 0.8);
  group.Compare("SwapBytes16ZKT", transform("SwapBytes16ZKT", &Workload::swapBytes16), copy, 0.75);
  group.Compare("InvertBytesZKT, count a multiple of 4",
                transform("InvertBytesZKT", &Workload::invertBytes), copy, 0.8);
  const Timed& invertOdd = group.Time("InvertBytesZKT, odd count", size - 1, [](Workload& w) {
    return w.invertBytes.Call(w.scratch, {1, w.size - 1});
  });
  group.Compare("InvertBytesZKT, odd count", invertOdd, copy, 0.8);
  for (const int32_t firstBit : {0, 3}) {
    const std::string name = "MirrorBitsZKT from bit " + std::to_string(firstBit);
    const Timed& mirrorBits = group.Time(name, size, [firstBit](Workload& w) {
      return w.mirrorBits.Call(w.scratch, {firstBit, 8 * w.size});
    });
    Row& row = group.Compare(name, mirrorBits, copy, firstBit == 0 ? 0.5 : 0.6);
    if (size != kJudgedSize) continue;
    const Timed& kernel = group.Time("ReverseBits alone", size, [firstBit](Workload& w) {
      kernels::ReverseBits(w.scratchData, static_cast<uint32_t>(firstBit), 8 * w.size);
    });
    row.whyShort = KernelAlone(row, kernel, "ReverseBits");
  }
  return copy;
}

void AddCopyRows(Group& group, const Timed& copy) {
  const int32_t size = group.Size();
  const Timed& moveWithin = group.Time("memmove, overlapping", size, [](Workload& w) {
    memmove(w.scratchData + 1, w.scratchData, static_cast<size_t>(w.size));
  });
  const Timed& move = group.Time("memmove", size, [](Workload& w) {
    memmove(w.targetData + 1, w.scratchData + 1, static_cast<size_t>(w.size));
  });
  const Timed& set = group.Time("memset", size, [](Workload& w) {
    memset(w.scratchData + 1, 0xA5, static_cast<size_t>(w.size));
  });
  const Timed& compare = group.Time("memcmp", size, [](Workload& w) {
    return memcmp(w.leftData + 1, w.rightData + 1, static_cast<size_t>(w.size));
  });

  const Timed& bytesEqual = group.TimeAnswering(0, "BytesEqualZKT", size, [](Workload& w) {
    return w.bytesEqual.Call(w.left, {1, w.size, w.right, 1});
  });
  const Timed& copyWithin = group.Time("CopyBytesZKT within", size, [](Workload& w) {
    return w.copyWithin.Call(w.scratch, {0, w.size, 1});
  });
  const Timed& copyBetween = group.Time("CopyBytesZKT between", size, [](Workload& w) {
    return w.copyBetween.Call(w.scratch, {1, w.size, w.target, 1});
  });
  const Timed& fill = group.Time("FillBytesZKT", size, [](Workload& w) {
    return w.fillBytes.Call(w.scratch, {1, w.size, 0xA5});
  });
  group.Compare("BytesEqualZKT, equal ranges", bytesEqual, compare, 0.9);
  group.Compare("CopyBytesZKT within a block, overlapping", copyWithin, moveWithin, 0.95);
  group.Compare("CopyBytesZKT to another block", copyBetween, move, 0.95);
  group.Compare("FillBytesZKT", fill, set, 0.95);

  // New objects, which the host makes and the caller releases.
  const Timed& mid = group.Time("MidZKT", size, [](Workload& w) {
    w.host.Release(w.mid.Call(w.scratch, {1, w.size}).AsObject());
  });
  const Timed& append = group.Time("AppendZKT", 2 * (size + 1), [](Workload& w) {
    w.host.Release(w.append.Call(w.scratch, {w.target}).AsObject());
  });
  const Timed& getString = group.Time("GetStringZKT", size, [](Workload& w) {
    w.host.Release(w.getString.Call(w.scratch, {1, w.size}).AsObject());
  });
  group.Compare("MidZKT, a new block", mid, copy, std::nullopt);
  group.Compare("AppendZKT, a new block", append, copy, std::nullopt);
  group.Compare("GetStringZKT, a new String", getString, copy, std::nullopt);
}

// One search shape: a haystack, a pattern and whether the pattern ends the
// haystack or is absent from it.
struct SearchShape {
  const char* name;
  ObjectRef Workload::*haystack;
  const uint8_t* Workload::*haystackData;
  const Workload::Pattern Workload::*pattern;
  int32_t patternSize;
  bool endsTheHaystack;
  std::optional<double> goal;  // against memmem
};

// FindBytesZKT and FindStringZKT on one shape, answering `found`.
std::pair<const Timed&, const Timed&> TimeSearches(Group& group, const SearchShape& shape,
                                                   int32_t found) {
  const std::string pattern = ", " + std::to_string(shape.patternSize) + "-byte pattern";
  const Timed& bytes =
      group.TimeAnswering(found, "FindBytesZKT" + pattern, group.Size(), [shape](Workload& w) {
        return w.findBytes.Call(w.*shape.haystack, {0, 0, (w.*shape.pattern).block, 0, 0});
      });
  const Timed& string =
      group.TimeAnswering(found, "FindStringZKT" + pattern, group.Size(), [shape](Workload& w) {
        return w.findString.Call(w.*shape.haystack, {0, 0, (w.*shape.pattern).string});
      });
  return {bytes, string};
}

void AddSearchRows(Group& group) {
  const int32_t size = group.Size();
  const SearchShape shapes[] = {
      {"random bytes, 8-byte pattern absent", &Workload::random, &Workload::randomData,
       &Workload::absent, 8, false, 5},
      {"'A's ending in \"AAAB\"", &Workload::endsInAAAB, &Workload::endsInAAABData, &Workload::aaab,
       4, true, 5},
      {"'x's ending in \"Zxx\"", &Workload::endsInZxx, &Workload::endsInZxxData, &Workload::zxx, 3,
       true, std::nullopt},
      {"all 'A', 63 'A' + 'B' absent", &Workload::allA, &Workload::allAData, &Workload::a63b, 64,
       false, 5},
      {"all 'A', 31 'A' + 'B' + 32 'A' absent", &Workload::allA, &Workload::allAData,
       &Workload::a31ba32, 64, false, 1},
  };
  // The last shape again with a 1024-byte pattern: it may take at most 1.5
  // times as long as the 64-byte one.
  const SearchShape& lastShape = shapes[std::size(shapes) - 1];
  SearchShape longPattern = lastShape;
  longPattern.name = "all 'A', 511 'A' + 'B' + 512 'A' absent";
  longPattern.pattern = &Workload::a511ba512;
  longPattern.patternSize = 1024;
  longPattern.goal = 1 / 1.5;
  for (const SearchShape& shape : shapes) {
    if (shape.patternSize > size) continue;
    const Timed& baseline = group.Time("memmem", size, [shape](Workload& w) {
      const std::vector<uint8_t>& pattern = (w.*shape.pattern).bytes;
      return memmem(w.*shape.haystackData, static_cast<size_t>(w.size), pattern.data(),
                    pattern.size());
    });
    const auto [bytes, string] =
        TimeSearches(group, shape, shape.endsTheHaystack ? size - shape.patternSize : -1);
    group.Compare(std::string("FindBytesZKT, ") + shape.name, bytes, baseline, shape.goal);
    group.Compare(std::string("FindStringZKT, ") + shape.name, string, baseline, shape.goal);
    if (&shape != &lastShape || longPattern.patternSize > size) continue;
    const auto [longBytes, longString] = TimeSearches(group, longPattern, -1);
    group.Compare(std::string("FindBytesZKT, ") + longPattern.name, longBytes, bytes,
                  longPattern.goal);
    group.Compare(std::string("FindStringZKT, ") + longPattern.name, longString, string,
                  longPattern.goal);
  }
}

void AddGatherRows(Group& group) {
  const int32_t size = group.Size();
  const Timed& byteLoop = group.Time("plain byte loop", size, [](Workload& w) {
    CopyByteGroups(w.byteGroupsData, w.gatherSourceData, 2, 4, static_cast<size_t>(w.size / 4));
  });
  const Timed& bitLoop = group.Time("plain bit loop", size, [](Workload& w) {
    CopyBitGroups(w.bitGroupsData, 0, w.gatherSourceData, 0, 4, 8, static_cast<uint32_t>(w.size));
  });
  const Timed& oddBitLoop = group.Time("plain bit loop, odd bits", size, [](Workload& w) {
    CopyBitGroups(w.bitGroupsData, 3, w.gatherSourceData, 5, 3, 8, static_cast<uint32_t>(w.size));
  });
  const Timed& copyNthBytes = group.TimeAnswering(1, "CopyNthBytesZKT", size, [](Workload& w) {
    return w.copyNthBytes.Call(w.byteGroups, {w.gatherSource, 0, 0, 2, 4, w.size / 4});
  });
  // CopyNthBitsZKT's step is the bits passed over after each group.
  const Timed& copyNthBits = group.TimeAnswering(1, "CopyNthBitsZKT", size, [](Workload& w) {
    return w.copyNthBits.Call(w.bitGroups, {w.gatherSource, 0, 0, 4, 4, w.size});
  });
  // The low 3 bits of every source byte, packed from bit 3: no group starts on a byte.
  const Timed& copyOddBits =
      group.TimeAnswering(1, "CopyNthBitsZKT, odd bits", size, [](Workload& w) {
        return w.copyNthBits.Call(w.bitGroups, {w.gatherSource, 5, 3, 3, 5, w.size});
      });
  group.Compare("CopyNthBytesZKT, 2 bytes of every 4", copyNthBytes, byteLoop, 4);
  Row& bitsRow = group.Compare("CopyNthBitsZKT, 4 bits of every 8", copyNthBits, bitLoop, 25);
  if (size == kJudgedSize) {
    const Timed& kernel = group.Time("GatherBits alone", size, [](Workload& w) {
      kernels::GatherBits(
          w.bitGroupsData, 0,
          kernels::BitGroupsFrom(w.gatherSourceData, 0, 4, 4, static_cast<uint32_t>(w.size)));
    });
    bitsRow.whyShort = KernelAlone(bitsRow, kernel, "GatherBits");
  }
  group.Compare("CopyNthBitsZKT, 3 bits of every 8 from bit 5", copyOddBits, oddBitLoop,
                std::nullopt);
}

// Single calls, whose cost is mostly the call's own: the BytesZKT getter,
// the cheapest member, is the floor the other calls are measured above. On
// the full stand-in they show what the tests' host costs, and carry no goal;
// on the lean host they measure the plugin, and are held to their goals.
void AddCallRows(Group& group) {
  const bool lean = group.Kind() == HostKind::Lean;
  const std::string host = lean ? " (lean host)" : " (full stand-in)";
  const auto goal = [lean](double value) { return lean ? std::optional(value) : std::nullopt; };
  const Timed& getter = group.Time("BytesZKT getter" + host, 0,
                                   [](Workload& w) { return w.bytesGetter.Call(w.scratch); });
  const Timed& direct =
      group.Time("direct C call" + host, 0, [](Workload& w) { return w.bytesFunction(w.scratch); });
  group.CompareCalls("BytesZKT getter, the call floor" + host, getter, direct, std::nullopt);

  // The host's String of 20 characters made and released alone, as each
  // decimal getter's result is.
  const Timed& hostString = group.Time("host String made and released" + host, 0, [](Workload& w) {
    w.host.Release(w.host.NewString(w.twentyDigits, standin::encoding::kMacRoman));
  });
  const Timed& unsignedText = group.Time("UInt64StrZKT getter" + host, 0, [](Workload& w) {
    w.host.Release(w.uint64Str.Call(w.uint64Field, {0}).AsObject());
  });
  const Timed& signedText = group.Time("Int64StrZKT getter" + host, 0, [](Workload& w) {
    w.host.Release(w.int64Str.Call(w.int64Field, {0}).AsObject());
  });
  const auto toChars = [&](const char* name, auto value) -> const Timed& {
    return group.Time(name + host, 0, [value](Workload& w) {
      auto number = w.*value;
      benchmark::DoNotOptimize(number);
      char text[24];
      return std::to_chars(text, text + sizeof text, number).ptr - text;
    });
  };
  const auto decimalRow = [&](const std::string& name, const Timed& member, const Timed& baseline) {
    Row& row =
        group.CompareCalls(name + ", above the floor" + host, member, baseline, goal(3), &getter);
    row.whyShort = [&row, &hostString] {
      const double above = row.MemberNanoseconds();
      const double string = hostString.MedianNanoseconds();
      return "of its " + Nanoseconds(above) + " above the getter, the host takes " +
             Nanoseconds(string) + " to make and release the result String alone (" +
             Percent(string / above) + "), which the rules require; the plugin's own part, " +
             Nanoseconds(above - string) + ", is " +
             Fixed(row.baseline->MedianNanoseconds() / (above - string)) +
             " of std::to_chars's speed";
    };
  };
  decimalRow("UInt64StrZKT getter, 20 digits", unsignedText,
             toChars("std::to_chars, uint64_t", &Workload::largestUInt64));
  decimalRow("Int64StrZKT getter, 20 characters", signedText,
             toChars("std::to_chars, int64_t", &Workload::smallestInt64));

  // At most twice the getter's time.
  const Timed& mirror16 = group.Time("MirrorBytesZKT on 16 bytes" + host, 0, [](Workload& w) {
    return w.mirrorBytes.Call(w.scratch, {1, 16});
  });
  const Timed& mirror16Direct =
      group.Time("MirrorBytesZKT on 16 bytes, direct C call" + host, 0,
                 [](Workload& w) { return w.mirrorFunction(w.scratch, 1, 16); });
  Row& mirrorRow =
      group.CompareCalls("MirrorBytesZKT on 16 bytes" + host, mirror16, getter, goal(0.5));
  mirrorRow.whyShort = [&mirror16, &mirror16Direct, &direct, &getter] {
    const double mirrorCall = mirror16.MedianNanoseconds() - mirror16Direct.MedianNanoseconds();
    const double getterCall = getter.MedianNanoseconds() - direct.MedianNanoseconds();
    return "called straight from C it takes " + Nanoseconds(mirror16Direct.MedianNanoseconds()) +
           " against the getter's " + Nanoseconds(direct.MedianNanoseconds()) +
           "; the stand-in's bound call, with two arguments more, adds " + Nanoseconds(mirrorCall) +
           " to it and " + Nanoseconds(getterCall) + " to the getter";
  };
}

}  // namespace

Table RegisterTable() {
  Table table;
  for (const int32_t size : kSizes) {
    Group group(table, size);
    AddCopyRows(group, AddTransformRows(group));
    AddSearchRows(group);
    AddGatherRows(group);
    if (size == kSizes[0]) AddCallRows(group);
    group.RegisterRounds();
  }
  Group lean(table, kSizes[0], HostKind::Lean);
  AddCallRows(lean);
  lean.RegisterRounds();
  AddFloorRows(table);
  return table;
}

// The __LINKEDIT order check on a small bundle written here as ld64 lays one
// out, on copies of it with the tables moved, swapped, cut or grown, each
// refused in the lines that name what broke, and on copies whose headers
// the check cannot read, each refused in one line. Then the program itself.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "linkedit_order.h"

namespace {

// __TEXT fills the file's first page, so __LINKEDIT and the first table start at 4096, and the
// offsets in the expected lines count from there. Changing the page size changes those expected
// numbers too.
constexpr uint32_t kPage = 0x1000;

// These are only keys for finding a table. The order of the enumerators decides nothing in the
// image: the layout follows the order of Shape::tables.
enum class Table {
  kLocalRelocations,
  kFunctionStarts,
  kDataInCode,
  kSymbols,
  kIndirectSymbols,
  kStrings,
  kCodeSignature,  // with an LC_CODE_SIGNATURE only when in the list
  kHints,          // with an LC_TWOLEVEL_HINTS only when in the list
};

// Size and gap are in bytes and belong to the table, not to the position, so both travel with it
// when it is swapped. The gap comes last and defaults to 0, so that {Table::kHints, 4} is a
// complete entry.
struct Placed {
  Table table;
  uint32_t size;
  uint32_t gapBefore = 0;
};

// A bundle with a page of __TEXT and then __LINKEDIT, which holds `tables`
// one after the other in the list's order, each after its gap. A table left
// out of the list is empty, at offset 0.
struct Shape {
  // Two relocations of 8 bytes, three symbols of 12 and two indirect entries of 4, beside three
  // tables counted in bytes. The sum is 84, which puts the end at 4096 + 84 = 4180.
  std::vector<Placed> tables = {{Table::kLocalRelocations, 16}, {Table::kFunctionStarts, 4},
                                {Table::kDataInCode, 8},        {Table::kSymbols, 36},
                                {Table::kIndirectSymbols, 8},   {Table::kStrings, 12}};
  // ilocalsym, nlocalsym, iextdefsym, nextdefsym, iundefsym, nundefsym: a symbol of each.
  std::array<uint32_t, 6> symbolGroups = {0, 1, 1, 1, 2, 1};
  // Alters only the size the segment command claims; no byte of the file moves. It is signed so
  // that a test can make the segment end before its tables do.
  int32_t linkeditSizeChange = 0;  // __LINKEDIT's filesize beyond its tables' end
  // Grows only the file. For __LINKEDIT to still reach the file's end, linkeditSizeChange must
  // grow by the same amount.
  uint32_t bytesAfter = 0;         // the file's, after the last table
};

// Gives end() for a table that is not in the list. PlacedTable and InsertAfter use the result
// unchecked, so the table they name must be present.
std::vector<Placed>::iterator Find(Shape& shape, Table table) {
  return std::find_if(shape.tables.begin(), shape.tables.end(),
                      [&](const Placed& placed) { return placed.table == table; });
}

// The reference points into the vector, so it does not outlast an InsertAfter or Remove on the
// same shape.
Placed& PlacedTable(Shape& shape, Table table) { return *Find(shape, table); }

// Whole entries change places, so with unequal sizes the offsets shift as well. Swapping function
// starts (4 bytes) with data in code (8) puts data in code at 4112 and function starts at 4120,
// not at 4116.
void SwapPlaces(Shape& shape, Table first, Table second) {
  std::swap(PlacedTable(shape, first), PlacedTable(shape, second));
}

// `table` to go right after `before`.
void InsertAfter(Shape& shape, Table before, Placed table) {
  // Everything behind the new entry moves back by its gap and size: 4 bytes of hints after the
  // symbols land at 4160 and push the indirect symbols to 4164.
  shape.tables.insert(std::next(Find(shape, before)), table);
}

// The tables behind the removed one close up, so no hole is left. For the six usual tables Build
// still writes the load command, with zeros for the offset and size.
void Remove(Shape& shape, Table table) {
  std::erase_if(shape.tables, [&](const Placed& placed) { return placed.table == table; });
}

// A segment's name field: the name, padded with NULs to 16 bytes.
std::array<char, 16> SegmentName(const char* name) {
  // Starting from zeros is what pads the name; the copy below writes only its characters.
  std::array<char, 16> field = {};
  // A name of 16 characters fills the field and has no NUL after it, and a longer one is cut at 16
  // rather than written past the field.
  memcpy(field.data(), name, std::min(strlen(name), field.size()));
  return field;
}

// Collects an image as bytes, appended in the order of the calls. Build uses one writer for the
// load commands and another for the whole file, because the header comes first but states the
// commands' number and size.
class ImageWriter {
 public:
  void Word(uint32_t word) {
    // Lowest byte first, whatever the host's own byte order: 0xFEEDFACE becomes CE FA ED FE.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(uint8_t(word >> shift));
  }
  void Words(std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) Word(word);
  }
  void Name16(const char* name) {
    const std::array<char, 16> field = SegmentName(name);
    bytes_.insert(bytes_.end(), field.begin(), field.end());
  }
  void Append(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  // Takes the total size to reach, not the number of zeros to add. A total below the present size
  // would cut bytes off the end.
  void ZerosTo(size_t size) { bytes_.resize(size); }
  size_t Size() const { return bytes_.size(); }
  // Hands the buffer over without copying it. It can be called only on an expiring writer, hence
  // the std::move at the calls, and the writer's contents are gone afterwards.
  std::vector<uint8_t> Bytes() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The tables' bytes are zeros: checkout() reads where they are, never what they hold.
std::vector<uint8_t> Build(const Shape& shape) {
  // The zero defaults are what a table left out of the list gets in its load command.
  struct Range {
    uint32_t offset = 0, size = 0;
  };
  std::map<Table, Range> ranges;
  // A file offset, not a size: it starts where __LINKEDIT does and ends as the end of the last
  // table.
  uint32_t end = kPage;
  for (const Placed& placed : shape.tables) {
    // The gap is added before the offset is noted, so it counts towards __LINKEDIT's size but
    // towards no table's. With a gap of 4, data in code sits at 4116 + 4 = 4120 and ends at 4128,
    // where the symbols then start.
    end += placed.gapBefore;
    ranges[placed.table] = {end, placed.size};
    end += placed.size;
  }
  // The count is asked first because ranges[table] alone would add an entry for a table that was
  // left out, and the tests for the optional commands below go by which entries exist.
  const auto range = [&](Table table) { return ranges.count(table) ? ranges[table] : Range{}; };
  // The sum is unsigned, and a negative change wraps round to the right result: 84 with a change
  // of -4 gives 80, so the segment ends at 4176.
  const uint32_t linkeditSize = end - kPage + shape.linkeditSizeChange;
  const auto [ilocal, nlocal, iextdef, nextdef, iundef, nundef] = shape.symbolGroups;

  ImageWriter commands;
  // The six commands that are written for every shape, even for empty tables. Each optional
  // command must add itself, or the header's count would not match the commands that follow it.
  uint32_t commandCount = 6;
  // 56 bytes are the command's two leading words, the 16-byte name and eight more words. No
  // section headers follow, as the section count is 0.
  commands.Words({0x1, 56});  // LC_SEGMENT
  commands.Name16("__TEXT");
  // Address, memory size, file offset, file size, the two protections, section count and flags.
  // The segment starts at file offset 0, so it covers the header and the load commands too.
  commands.Words({0, kPage, 0, kPage, 7, 5, 0, 0});
  commands.Words({0x1, 56});
  commands.Name16("__LINKEDIT");
  // The memory size is rounded up to whole pages while the file size stays exact: 84 bytes of
  // tables give 4096 in memory and 84 in the file. The check on the file's end depends on the
  // exact one.
  commands.Words(
      {kPage, (linkeditSize + kPage - 1) / kPage * kPage, kPage, linkeditSize, 7, 1, 0, 0});
  // The symbol table is given as a number of 12-byte entries, so 36 bytes become 3, but the string
  // table as a number of bytes. A symbol size that is not a multiple of 12 would be rounded down
  // here.
  commands.Words({0x2, 24, range(Table::kSymbols).offset, range(Table::kSymbols).size / 12,
                  range(Table::kStrings).offset, range(Table::kStrings).size});  // LC_SYMTAB
  // Twenty words, hence the 80. The run of six zeros leaves the contents, module and external
  // reference tables empty, and the later pair does the same for external relocations. Indirect
  // symbols and local relocations are counted in entries of 4 and 8 bytes.
  commands.Words({0xB,
                  80,
                  ilocal,
                  nlocal,
                  iextdef,
                  nextdef,
                  iundef,
                  nundef,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  range(Table::kIndirectSymbols).offset,
                  range(Table::kIndirectSymbols).size / 4,
                  0,
                  0,
                  range(Table::kLocalRelocations).offset,
                  range(Table::kLocalRelocations).size / 8});  // LC_DYSYMTAB
  // LC_FUNCTION_STARTS, LC_DATA_IN_CODE
  commands.Words(
      {0x26, 16, range(Table::kFunctionStarts).offset, range(Table::kFunctionStarts).size});
  commands.Words({0x29, 16, range(Table::kDataInCode).offset, range(Table::kDataInCode).size});
  // The optional commands come after the six fixed ones, so the indices 0 to 5 that CommandAt is
  // given mean the same commands in every image.
  if (ranges.count(Table::kCodeSignature)) {  // LC_CODE_SIGNATURE
    commands.Words(
        {0x1D, 16, range(Table::kCodeSignature).offset, range(Table::kCodeSignature).size});
    ++commandCount;
  }
  if (ranges.count(Table::kHints)) {  // LC_TWOLEVEL_HINTS
    // The hints are stated as a count of 4-byte entries, which the check compares with nundefsym:
    // 4 bytes match the one undefined symbol of the default groups, 8 do not.
    commands.Words({0x16, 16, range(Table::kHints).offset, range(Table::kHints).size / 4});
    ++commandCount;
  }

  ImageWriter image;
  // MH_MAGIC, CPU_TYPE_I386, CPU_SUBTYPE_I386_ALL, MH_BUNDLE; MH_NOUNDEFS | MH_DYLDLINK |
  // MH_TWOLEVEL.
  image.Words({0xFEEDFACE, 7, 3, 8, commandCount, uint32_t(commands.Size()), 0x85});
  image.Append(std::move(commands).Bytes());
  // The file's length comes from the tables' end and bytesAfter, never from linkeditSizeChange.
  // That lets a shape claim a __LINKEDIT that stops short of the file's end or runs beyond it.
  image.ZerosTo(end + shape.bytesAfter);
  return std::move(image).Bytes();
}

// The good shape's tables: local relocations at 4096 (16 bytes), function
// starts at 4112 (4), data in code at 4116 (8), symbols at 4124 (36),
// indirect symbols at 4160 (8), strings at 4168 (12), to the end at 4180.
const std::string kOrderError = "file not in an order that can be processed ";

// Comparing the list of lines, rather than calling Accepted(), makes a failure print the rules
// that were reported.
TEST(LinkeditOrder, AcceptsTheTablesAsLd64LaysThemOutAndNamesThemInOrder) {
  const linkedit_order::Verdict verdict = linkedit_order::Check(Build(Shape{}));
  EXPECT_EQ(verdict.brokenRules, std::vector<std::string>{});
  EXPECT_EQ(verdict.Summary(),
            "dyld order from __LINKEDIT at 4096 to the end of the file at 4180: local relocation "
            "entries at 4096 "
            "(16 bytes), function starts data at 4112 (4 bytes), data in code info at 4116 (8 "
            "bytes), symbol table "
            "at 4124 (36 bytes), indirect symbol table at 4160 (8 bytes), string table at 4168 (12 "
            "bytes); symbols "
            "1 local, 1 externally defined, 1 undefined");
}

// Shapes that checkout() takes though they are not the good one's.
struct Variant {
  // Also becomes the end of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void(Shape&)> change;
};

// GoogleTest finds this by the argument's type. Without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class AcceptedVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(AcceptedVariant, IsAccepted) {
  Shape shape;
  GetParam().change(shape);
  EXPECT_EQ(linkedit_order::Check(Build(shape)).brokenRules, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    LinkeditOrder, AcceptedVariant,
    ::testing::Values(
        // codesign_allocate's: the signature at the next 16 bytes after the strings.
        Variant{"CodeSignatureSixteenByteAlignedAfterTheStrings",
                [](Shape& shape) {
                  // The strings end at 4180, and 12 bytes on is 4192, the next multiple of 16.
                  shape.tables.push_back({Table::kCodeSignature, 16, 12});
                }},
        // An empty table takes no place, whatever its offset.
        Variant{"NoLocalRelocations",
                [](Shape& shape) { Remove(shape, Table::kLocalRelocations); }},
        // dyld_order() does not place a linkedit_data_command whose dataoff is 0.
        Variant{"DataInCodeAtOffsetZero", [](Shape& shape) { Remove(shape, Table::kDataInCode); }},
        // A hint for the one undefined symbol, between the symbols and the indirect symbol table.
        Variant{"TwoLevelHintsAfterTheSymbols",
                [](Shape& shape) {
                  // The hints take 4160 to 4164, and the indirect symbols start where they end.
                  InsertAfter(shape, Table::kSymbols, {Table::kHints, 4});
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// brokenRules is the complete list expected, in the order Check reports it.
struct ShapeDamage {
  const char* name;
  std::function<void(Shape&)> damage;
  std::vector<std::string> brokenRules;
};

void PrintTo(const ShapeDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedShape : public ::testing::TestWithParam<ShapeDamage> {};

TEST_P(DamagedShape, IsRefusedWithWhatBroke) {
  Shape shape;
  GetParam().damage(shape);
  const linkedit_order::Verdict verdict = linkedit_order::Check(Build(shape));
  EXPECT_FALSE(verdict.Accepted());
  // Whole lists are compared, so a missing line, an extra one or a change of order fails the test,
  // not just a wrong wording.
  EXPECT_EQ(verdict.brokenRules, GetParam().brokenRules);
}

// Each table is held to the actual end of the one before it in dyld_order()'s sequence, not to
// where that one should have ended. So a gap gives one line, as the later tables still follow on,
// while a swap gives several: with data in code at 4112 to 4120 and function starts at 4120 to
// 4124, both are out of place, and so are the symbols at 4124, which are expected at 4120.
INSTANTIATE_TEST_SUITE_P(
    LinkeditOrder, DamagedShape,
    ::testing::Values(
        // The fault of the bundles this build once made, each table rounded up to 8 bytes.
        ShapeDamage{
            "DataInCodeFourBytesAfterTheFunctionStarts",
            [](Shape& shape) { PlacedTable(shape, Table::kDataInCode).gapBefore = 4; },
            {kOrderError +
             "(data in code info out of place): at 4120, not at the end of function starts data "
             "(4116)"}},
        ShapeDamage{
            "GapBeforeTheSymbolTable",
            [](Shape& shape) { PlacedTable(shape, Table::kSymbols).gapBefore = 4; },
            {kOrderError +
             "(symbol table out of place): at 4128, not at the end of data in code info (4124)"}},
        ShapeDamage{
            "GapBeforeTheFirstTable",
            [](Shape& shape) { PlacedTable(shape, Table::kLocalRelocations).gapBefore = 8; },
            {kOrderError +
             "(local relocation entries out of place): at 4104, not at the start of __LINKEDIT "
             "(4096)"}},
        ShapeDamage{
            "SymbolTableTwoBytesLate",
            [](Shape& shape) { PlacedTable(shape, Table::kSymbols).gapBefore = 2; },
            {kOrderError +
             "(symbol table out of place): at 4126, not at the end of data in code info (4124)"}},
        ShapeDamage{
            "FunctionStartsAndDataInCodeSwapped",
            [](Shape& shape) { SwapPlaces(shape, Table::kFunctionStarts, Table::kDataInCode); },
            {kOrderError +
                 "(function starts data out of place): at 4120, not at the end of local relocation "
                 "entries (4112)",
             kOrderError + "(data in code info out of place): at 4112, not at the end of function "
                           "starts data "
                           "(4124)",
             kOrderError + "(symbol table out of place): at 4124, not at the end of data in code "
                           "info (4120)"}},
        ShapeDamage{
            "IndirectSymbolTableAfterTheStrings",
            [](Shape& shape) { SwapPlaces(shape, Table::kIndirectSymbols, Table::kStrings); },
            {kOrderError +
                 "(indirect symbol table out of place): at 4172, not at the end of symbol table "
                 "(4160)",
             kOrderError +
                 "(string table out of place): at 4160, not at the end of indirect symbol table "
                 "(4180)",
             kOrderError +
                 "(link edit information does not fill the __LINKEDIT segment): the tables end at "
                 "4172, the file at 4180"}},
        ShapeDamage{
            "BytesAfterTheStringTableInLinkedit",
            [](Shape& shape) {
              // File and segment grow together to 4184, so the segment still covers the file's end
              // and only the rule that the tables fill it is broken. With the file alone grown,
              // both rules break, as in the next case.
              shape.bytesAfter = 4;
              shape.linkeditSizeChange = 4;
            },
            {kOrderError +
             "(link edit information does not fill the __LINKEDIT segment): the tables end at "
             "4180, the file at 4184"}},
        ShapeDamage{
            "BytesAfterLinkedit",
            [](Shape& shape) { shape.bytesAfter = 4; },
            {"the __LINKEDIT segment does not cover the end of the file (can't be processed): it "
             "ends at 4180, "
             "the file at 4184",
             kOrderError +
                 "(link edit information does not fill the __LINKEDIT segment): the tables end at "
                 "4180, the file at 4184"}},
        ShapeDamage{"LinkeditShorterThanItsTables",
                    [](Shape& shape) { shape.linkeditSizeChange = -4; },
                    {"the __LINKEDIT segment does not cover the end of the file (can't be "
                     "processed): it ends at 4176, "
                     "the file at 4180"}},
        ShapeDamage{"FunctionStartsNotPaddedToFour",
                    [](Shape& shape) { PlacedTable(shape, Table::kFunctionStarts).size = 6; },
                    {"function starts data is 6 bytes, not a multiple of 4, which ld64 pads each "
                     "__LINKEDIT table to "
                     "so that the next starts aligned"}},
        ShapeDamage{"StringsNotPaddedToFour",
                    [](Shape& shape) { PlacedTable(shape, Table::kStrings).size = 13; },
                    {"string table is 13 bytes, not a multiple of 4, which ld64 pads each "
                     "__LINKEDIT table to so that "
                     "the next starts aligned"}},
        ShapeDamage{"CodeSignatureRightAfterTheStrings",
                    [](Shape& shape) {
                      // Without the 12-byte gap the signature starts at 4180, directly after the
                      // strings, but its place is rounded up to 4192.
                      shape.tables.push_back({Table::kCodeSignature, 16});
                    },
                    {kOrderError +
                     "(code signature data out of place): at 4180, not at the end of string table, "
                     "rounded up to 16 bytes (4192)"}},
        ShapeDamage{"TwoHintsForOneUndefinedSymbol",
                    [](Shape& shape) {
                      // The tables still follow one another without a gap, so only the count is
                      // refused: 8 bytes are two hints, and there is one undefined symbol.
                      InsertAfter(shape, Table::kSymbols, {Table::kHints, 8});
                    },
                    {"malformed file (LC_TWOLEVEL_HINTS load command's nhints does not match "
                     "LC_DYSYMTAB load "
                     "command's nundefsym)"}},
        ShapeDamage{
            "TwoLevelHintsBeforeTheSymbols",
            [](Shape& shape) {
              // The hints take 4124 to 4128 and the symbols 4128 to 4164. The sequence wants the
              // symbols first, so three links of the chain break: symbols, hints, and the indirect
              // symbols measured from the hints' end.
              InsertAfter(shape, Table::kDataInCode, {Table::kHints, 4});
            },
            {kOrderError +
                 "(symbol table out of place): at 4128, not at the end of data in code info (4124)",
             kOrderError +
                 "(hints table out of place): at 4124, not at the end of symbol table (4164)",
             kOrderError +
                 "(indirect symbol table out of place): at 4164, not at the end of hints table "
                 "(4128)"}},
        ShapeDamage{"ExternalAndUndefinedSymbolsSwapped",
                    [](Shape& shape) { shape.symbolGroups = {0, 1, 2, 1, 1, 1}; },
                    {kOrderError + "(externally defined symbols out of place): iextdefsym 2, not 1",
                     kOrderError + "(undefined symbols out of place): iundefsym 1, not 3"}},
        ShapeDamage{
            "LocalSymbolsNotFirst",
            [](Shape& shape) { shape.symbolGroups = {2, 1, 0, 1, 1, 1}; },
            {kOrderError + "(local symbols out of place): ilocalsym 2, not 0",
             kOrderError + "(externally defined symbols out of place): iextdefsym 0, not 3"}},
        ShapeDamage{"UndefinedSymbolLeftOutOfTheGroups",
                    [](Shape& shape) { shape.symbolGroups = {0, 1, 1, 1, 2, 0}; },
                    {"the local, externally defined and undefined symbols number 2, the symbol "
                     "table 3: ld64 puts each "
                     "symbol in one of the groups"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// an int. The bounds are not checked: all four bytes must lie inside the image.
uint32_t WordAt(const std::vector<uint8_t>& image, size_t at) {
  return uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 |
         uint32_t{image[at + 3]} << 24;
}

// The inverse of WordAt, lowest byte first. It overwrites in place, so the file's size and every
// other offset stay as they were.
void SetWord(std::vector<uint8_t>& image, size_t at, uint32_t word) {
  for (int k = 0; k < 4; ++k) image[at + k] = uint8_t(word >> 8 * k);
}

// The good image's load commands: 0 __TEXT, 1 __LINKEDIT, 2 LC_SYMTAB, 3 LC_DYSYMTAB,
// 4 LC_FUNCTION_STARTS, 5 LC_DATA_IN_CODE.
size_t CommandAt(const std::vector<uint8_t>& image, unsigned index) {
  // The 32-bit Mach-O header is seven words, and the first load command follows it directly.
  size_t at = 28;
  // Adds up the cmdsize in each earlier command's second word: LC_SYMTAB, command 2, is at 28 + 56
  // + 56 = 140. A changed cmdsize would mislead later calls for the commands behind it, so find
  // every place before changing a size.
  for (unsigned k = 0; k < index; ++k) at += WordAt(image, at + 4);
  return at;
}

// The name comes after the command's type and size, hence the 8. All 16 bytes are written, so
// nothing of the old name remains behind a shorter one. The index must be that of a segment
// command, 0 or 1 here.
void Rename(std::vector<uint8_t>& image, unsigned segmentCommand, const char* name) {
  const std::array<char, 16> field = SegmentName(name);
  std::copy(field.begin(), field.end(), image.begin() + CommandAt(image, segmentCommand) + 8);
}

// For damage that no Shape can express: the change is made to the finished bytes of the good
// image.
struct ByteDamage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  std::vector<std::string> brokenRules;
};

void PrintTo(const ByteDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedBytes : public ::testing::TestWithParam<ByteDamage> {};

TEST_P(DamagedBytes, IsRefusedWithWhatBroke) {
  std::vector<uint8_t> image = Build(Shape{});
  GetParam().damage(image);
  EXPECT_EQ(linkedit_order::Check(image).brokenRules, GetParam().brokenRules);
}

// The common ending of two refusals, for a file without MH_DYLDLINK and for one without
// LC_DYSYMTAB.
const std::string kOtherRules =
    ": checkout() would hold the file to symbol_string_at_end(), not dyld_order()";

// Replacing only a command's type keeps its cmdsize, so the walk still reaches the commands behind
// it and one fault is reported. The six commands take 248 bytes: a count of 7 makes command 6
// start where they end, and a cmdsize of 20 for the last, which has 16 left, runs past them. In
// the last case the symbols end at 4124 + 4294967295 * 12 = 51539611664.
INSTANTIATE_TEST_SUITE_P(
    LinkeditOrder, DamagedBytes,
    ::testing::Values(
        ByteDamage{"TooShortForAHeader",
                   [](auto& image) { image.resize(20); },
                   {"the file is 20 bytes, too short for a Mach-O header"}},
        ByteDamage{"SixtyFourBitMagic",
                   [](auto& image) { SetWord(image, 0, 0xFEEDFACF); },
                   {"not a 32-bit little-endian Mach-O file (magic 0xfeedfacf)"}},
        ByteDamage{"AnExecutable",
                   [](auto& image) { SetWord(image, 12, 2); },
                   {"not an MH_BUNDLE (filetype 2)"}},
        ByteDamage{"NotLinkedForDyld",
                   [](auto& image) { SetWord(image, 24, WordAt(image, 24) & ~0x4u); },
                   {"not linked for dyld (no MH_DYLDLINK flag)" + kOtherRules}},
        ByteDamage{"NoDynamicSymbolTable",
                   [](auto& image) { SetWord(image, CommandAt(image, 3), 0x1B); },
                   {"no LC_DYSYMTAB load command" + kOtherRules}},
        ByteDamage{"NoSymbolTable",
                   [](auto& image) { SetWord(image, CommandAt(image, 2), 0x1B); },
                   {"no LC_SYMTAB load command, which dyld_order() reads"}},
        ByteDamage{"NoLinkedit",
                   [](auto& image) { Rename(image, 1, "__LINKEDIX"); },
                   {"malformed file (no __LINKEDIT segment)"}},
        ByteDamage{"TwoLinkeditSegments",
                   [](auto& image) { Rename(image, 0, "__LINKEDIT"); },
                   {"malformed file (more than one __LINKEDIT segment)"}},
        ByteDamage{"TwoFunctionStartsCommands",
                   [](auto& image) { SetWord(image, CommandAt(image, 5), 0x26); },
                   {"malformed file (more than one LC_FUNCTION_STARTS load command)"}},
        ByteDamage{"CompressedDyldInformation",
                   [](auto& image) { SetWord(image, CommandAt(image, 5), 0x80000022); },
                   {"load command 5 is LC_DYLD_INFO_ONLY, compressed dyld information, which this "
                    "check does not place "
                    "(a bundle for 10.4 has none)"}},
        ByteDamage{
            "CommandsPastTheFile",
            [](auto& image) { SetWord(image, 20, 0x10000); },
            {"the load commands (sizeofcmds 65536) run past the end of the file (4180 bytes)"}},
        ByteDamage{"MoreCommandsThanFit",
                   [](auto& image) { SetWord(image, 16, 7); },
                   {"load command 6 runs past the end of the load commands"}},
        ByteDamage{"CommandPastTheCommands",
                   [](auto& image) { SetWord(image, CommandAt(image, 5) + 4, 20); },
                   {"load command 5 runs past the end of the load commands"}},
        ByteDamage{"CommandSizeZero",
                   [](auto& image) { SetWord(image, CommandAt(image, 2) + 4, 0); },
                   {"load command 2 has cmdsize 0, not a multiple of 4 of at least 8"}},
        ByteDamage{"SymbolTableCommandTooSmall",
                   [](auto& image) { SetWord(image, CommandAt(image, 2) + 4, 16); },
                   {"load command 2 (LC_SYMTAB) is 16 bytes, too small for its 24"}},
        // 2^32 - 1 symbols end 48 GiB on: the sums are not cut to 32 bits.
        ByteDamage{
            "SymbolCountOfAFullWord",
            [](auto& image) { SetWord(image, CommandAt(image, 2) + 12, 0xFFFFFFFF); },
            {kOrderError +
                 "(indirect symbol table out of place): at 4160, not at the end of symbol table "
                 "(51539611664)",
             "the local, externally defined and undefined symbols number 3, the symbol table "
             "4294967295: ld64 "
             "puts each symbol in one of the groups"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkeditOrder, RefusesEveryCutOfTheFile) {
  const std::vector<uint8_t> image = Build(Shape{});
  // Runs over every length from 0 to 4179. The full length is left out because that file is
  // accepted.
  for (size_t size = 0; size < image.size(); ++size) {
    // A copy of exactly this many bytes, so a read beyond the cut leaves the buffer instead of
    // finding the rest of the good image.
    const std::vector<uint8_t> cut(image.begin(), image.begin() + size);
    const linkedit_order::Verdict verdict = linkedit_order::Check(cut);
    ASSERT_FALSE(verdict.Accepted()) << "cut to " << size << " bytes";
    for (const std::string& rule : verdict.brokenRules)
      ASSERT_FALSE(rule.empty()) << "cut to " << size << " bytes";
  }
}

// zkt-check-linkedit-order on a file: its exit status and what it prints on
// either stream.
class LinkeditOrderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkstemp writes the name it chose over the
    // Xs.
    char name[] = "/tmp/linkedit_order_XXXXXX";
    const int descriptor = mkstemp(name);
    ASSERT_NE(descriptor, -1);
    // The descriptor served only to create the file and so reserve its name; Write and the program
    // open it again by path.
    close(descriptor);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  // Replaces whatever the file held. The ASSERT macros return from the function they stand in,
  // which is why this one returns void.
  void Write(const std::vector<uint8_t>& image) const {
    FILE* stream = fopen(path_.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(fwrite(image.data(), 1, image.size(), stream), image.size());
    fclose(stream);
  }

  struct Run {
    int status;
    std::string output;
  };
  // Runs the program the build names in ZKT_CHECK_LINKEDIT_ORDER, a string macro, and waits for it
  // to finish. A status of -1 means that it did not exit by itself, for instance because a signal
  // ended it.
  static Run RunOn(const std::string& path) {
    // The shell joins the two streams, so output holds both. The path goes into the command
    // unquoted, so it must be free of spaces and shell characters, as the names from SetUp are.
    FILE* pipe = popen((std::string(ZKT_CHECK_LINKEDIT_ORDER) + " " + path + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    // Called only after the loop has read to the end of the output, so the program is not cut off
    // while still writing. The result is a wait status, not the exit status, and needs the macros
    // below.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  std::string path_;
};

TEST_F(LinkeditOrderProgram, PrintsTheTablesInOrderForAGoodFile) {
  Write(Build(Shape{}));
  const Run run = RunOn(path_);
  EXPECT_EQ(run.status, 0);
  // The expected summary is computed afresh from the same shape, so this test covers the program's
  // prefix, newline and exit status, and leaves the summary's wording to the first test.
  const std::string summary = linkedit_order::Check(Build(Shape{})).Summary();
  EXPECT_EQ(run.output, "zkt-check-linkedit-order: " + path_ + ": " + summary + "\n");
}

TEST_F(LinkeditOrderProgram, FailsWithALinePerRuleBroken) {
  Shape shape;
  // The same damage as BytesAfterLinkedit. It breaks two rules, which shows that each line gets
  // its own prefix and that the order is Check's.
  shape.bytesAfter = 4;
  Write(Build(shape));
  const Run run = RunOn(path_);
  EXPECT_EQ(run.status, 1);
  const std::string prefix = "zkt-check-linkedit-order: " + path_ + ": ";
  EXPECT_EQ(run.output, prefix +
                            "the __LINKEDIT segment does not cover the end of the file (can't be "
                            "processed): it ends at 4180, "
                            "the file at 4184\n" +
                            prefix + kOrderError +
                            "(link edit information does not fill the __LINKEDIT segment): the "
                            "tables end at 4180, the file at "
                            "4184\n");
}

TEST_F(LinkeditOrderProgram, FailsOnAFileItCannotRead) {
  // SetUp has already created path_, so a name that does not exist has to be made from it. The
  // expected text is the C library's message for a missing file.
  const std::string missing = path_ + ".missing";
  const Run run = RunOn(missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "zkt-check-linkedit-order: " + missing + ": No such file or directory\n");
}

}  // namespace

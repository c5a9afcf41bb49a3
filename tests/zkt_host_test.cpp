// zkt-host as a user runs it: the session language read from standard input,
// what each line shows, the report of a fault, and the files --plugin refuses.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// What one run of zkt-host left behind. The default of -1 is no value Run stores, since an exit
// status is 0 to 255 and a signal gives 129 or more.
struct Outcome {
  int status = -1;  // the exit status; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Binary mode keeps NUL and high bytes as they are. A file that cannot be opened gives an empty
// string and no error, so a caller sees "" both for a missing file and for an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A directory of its own for each test, removed afterwards.
class ZktHost : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
  // array. When it fails, the fatal assertion ends SetUp, GoogleTest skips the test body, and
  // directory_ stays empty.
  void SetUp() override {
    char pattern[] = "/tmp/zkt-host-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  // The path goes to the shell unquoted. That works because it is the fixed /tmp prefix plus
  // letters and digits from mkdtemp, with no spaces or shell characters.
  void TearDown() override { ASSERT_EQ(system(("rm -rf " + directory_).c_str()), 0); }

  // An empty name gives the directory itself with a slash at its end, which the terminal test
  // passes as HOME.
  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

  // Replaces a file that is there already. A name may hold folders, as
  // Thing.bundle/Contents/Info.plist does, but they must have been made first, since a stream
  // creates no directories.
  void WriteFile(const std::string& name, const std::string& contents) const {
    std::ofstream(PathOf(name), std::ios::binary) << contents;
  }

  // Runs zkt-host with `arguments` in the test's directory, `input` as its
  // standard input.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "") const {
    WriteFile("stdin", input);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(120);
      const int in = open("stdin", O_RDONLY);
      const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>(ZKT_HOST_PATH)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(ZKT_HOST_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(PathOf("stdout"));
    outcome.err = ReadFile(PathOf("stderr"));
    return outcome;
  }

  // A session script run by `zkt-host run -`: every line echoed after "> ".
  Outcome RunSession(const std::string& script) const { return Run({"run", "-"}, script); }

 private:
  // Set by SetUp, removed by TearDown, and the working directory of each child that Run starts.
  std::string directory_;
};

// --- The session language: each case is a script and all that it shows.

struct SessionCase {
  // Printed by PrintTo as the name of the case when it fails.
  const char* what;
  // A C string, so a script in the table cannot hold a NUL byte; ANulByteIsEchoedAndKept builds
  // its line with a length for that reason.
  const char* script;
  const char* shown;  // without the echoed lines
  bool refused;       // a line was refused, so run exits 1
};

// Drops each line that begins with "> ": "> 5\n= 5\n" becomes "= 5\n". An empty script line is
// echoed as a bare newline without the lead, so it would be kept, and the last kept line gets a
// newline even if the output lacked one.
std::string WithoutEcho(const std::string& out) {
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("> ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// The lines of `text`, without their line feeds.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SessionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SessionCase& test, std::ostream* out) { *out << test.what; }

const SessionCase kSessionCases[] = {
    {"Integers, decimal, hex, binary and negative",
     "5\n-5\n&hFF\n&hFFFFFFFF\n-&h10\n&b101\n-2147483648\n",
     "= 5\n= -5\n= 255\n= -1\n= -16\n= 5\n= -2147483648\n", false},
    {"Doubles, also for decimals beyond the Integer range",
     "1.5\n-1.9\n1e30\n2147483648\n9223372036854775808\nNaN\n-Infinity\n.5\n",
     "= 1.5\n= -1.9\n= 1e+30\n= 2147483648.0\n= 9223372036854775808.0\n= NaN\n= -Infinity\n= 0.5\n",
     false},
    {"Booleans, with the word when it is neither 0 nor 1, and Nil",
     "True\nfalse\nBoolean(&h100)\nBoolean(2)\nNil\n",
     "= True\n= False\n= Boolean word 256: True as a result, False as an argument\n= True (word "
     "2)\n"
     "= Nil\n",
     false},
    {"Strings with their bytes and encoding",
     "\"say \"\"hi\"\"\"\nString([31 00 32], MacRoman)\nString(\"AB\", &h600)\n\"\"\n",
     "= String \"say \"\"hi\"\"\" (UTF-8): 73 61 79 20 22 68 69 22\n= String (MacRoman): 31 00 32\n"
     "= String \"AB\" (ASCII): 41 42\n= String \"\" (UTF-8), no bytes\n",
     false},
    {"Blocks of every kind",
     "[01 0203 \"AB\" 2E*3]\nNew MemoryBlock(2)\nOpenEnded(2)\nOpenEnded([41], -1)\nNullData(6)\n"
     "New MemoryBlock(0)\n",
     "= MemoryBlock(8): 01 02 03 41 42 2E 2E 2E\n= MemoryBlock(2): 00 00\n"
     "= MemoryBlock, open-ended (size 0), over 2 bytes of its own: 00 00\n"
     "= MemoryBlock, open-ended (size -1), over 1 bytes of its own: 41\n= MemoryBlock(6) without "
     "data\n"
     "= MemoryBlock, open-ended (size 0), over no bytes\n",
     false},
    {"Names in any case, rebound, shown and listed; comments",
     "b = [01] ' the first\nB = [02]  // the second\nshow b\nn = -b.BytesZKT\nshow\n",
     "b = MemoryBlock(1): 01\nb = MemoryBlock(1): 02\nb = MemoryBlock(1): 02\nn = -1\n"
     "b = MemoryBlock(1): 02\nn = -1\n",
     false},
    {"A call shows its result, then each block it changed with the bytes marked",
     "b = [01 02 03 04 05 06]\nb.MirrorBytesZKT(2, 4)\nb.MidZKT(1, 2)\nb.MirrorBytesZKT(6, 1)\n"
     "[01 02].AppendZKT([03]).LeftZKT(2)\nb.ULongZKT(0) = &h04030201\nb.ULongZKT(0)\n",
     "b = MemoryBlock(6): 01 02 03 04 05 06\nb: 01 02 06 05 04 03\n         ^^ ^^ ^^ ^^\n"
     "= MemoryBlock(2): 02 06\n(no change)\n= MemoryBlock(2): 01 02\n"
     "b: 01 02 03 04 04 03\n         ^^ ^^\n= 67305985.0\n",
     false},
    {"Rows of 16 for a long block, only changed rows after a call",
     "r = New MemoryBlock(20)\nr.FillBytesZKT(17, 2, &hAB)\n",
     "r = MemoryBlock(20):\n  +0   00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n  +16  00 00 "
     "00 00\n"
     "r:\n  +16  00 AB AB 00\n          ^^ ^^\n",
     false},
    {"Addresses and handles are named after the memory they point into",
     "b = [01 02 03 04]\np = b.AddressZKT(2)\nh = "
     "HandleTo(b)\nNewMemoryBlockFromPtrZKT(p)\nb.AddressZKT(5)\n",
     "b = MemoryBlock(4): 01 02 03 04\np = address of byte 2 of b\nh = handle to byte 0 of b\n"
     "= MemoryBlock, open-ended (size 0), at byte 2 of b: 03 04\n= 0\n",
     false},
    {"An instance with its properties and buffer, shown again when a call changes it",
     "z = New MemoryBlockZKT\nz.Create(4)\nm = z.Memory\nm.FillBytesZKT(0, 0, 7)\n",
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n= True\nz = MemoryBlockZKT\n"
     "  Address: address of byte 0 of z's buffer\n  Size: 4\n"
     "  Memory: MemoryBlock, open-ended (size 0), at byte 0 of z's buffer\n  buffer: 00 00 00 00\n"
     "m = MemoryBlock, open-ended (size 0), at byte 0 of z's buffer: 00 00 00 00\n(no change)\n",
     false},
    {"A block over a buffer its instance has freed takes no call",
     "z = New MemoryBlockZKT\nz.Create(4)\nm = "
     "z.Memory\nz.Close\nm\nm.LeftZKT(1)\n[01].AppendZKT(m)\n",
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n= True\nz = MemoryBlockZKT\n"
     "  Address: address of byte 0 of z's buffer\n  Size: 4\n"
     "  Memory: MemoryBlock, open-ended (size 0), at byte 0 of z's buffer\n  buffer: 00 00 00 00\n"
     "m = MemoryBlock, open-ended (size 0), at byte 0 of z's buffer: 00 00 00 00\n"
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
     "m = MemoryBlock, open-ended (size 0), over memory its instance has freed\n"
     "error: m is a block over memory its instance has freed; a program must not use it after "
     "Close, "
     "another Create or the end of the instance\n"
     "error: m is a block over memory its instance has freed; a program must not use it after "
     "Close, "
     "another Create or the end of the instance\n",
     true},
    {"Lines that are no statement",
     "[01 0]\n[]\nb.\n5 = 6\n\"abc\n&h123456789\n&x1\nb.LeftZKT(1\nshow a b c\n[01]*2\nquit now\n"
     "\xC3\xA9 = 5\nb = [01 \xC3\xA9]\n[01 \xFF]\n",
     "error: column 5: a byte is two hex digits\n"
     "error: column 3: a block needs a byte at least; OpenEnded(n) makes a block that reports size "
     "0\n"
     "error: column 3: expected a member name after \".\"\n"
     "error: column 1: only a name or a member such as b.ULongZKT(0) can stand before \"=\"\n"
     "error: column 1: this text has no closing quote\n"
     "error: column 11: an Integer holds 32 bits: 8 digits at most\n"
     "error: column 2: expected h (hex) or b (binary) after &\n"
     "error: column 12: expected \",\" or \")\" after an argument\n"
     "error: column 1: show takes a name, and all after it, at most\n"
     "error: column 5: expected the end of the line or \"=\"\n"
     "error: column 1: quit takes nothing after it\n"
     "error: column 1: unexpected \"\xC3\xA9\"\n"
     "error: column 9: \"\xC3\xA9\" is not a hex digit\n"
     "error: column 5: byte &hFF is not a hex digit\n",
     true},
    {"Calls refused before they are made, each naming the nearest member",
     "b = [01 02]\nb.MirorBytesZKT(0, 2)\nb.MirrorBytesZKT(0)\nb.MirrorBytesZKT(0, \"2\")\n"
     "b.CopyBytesZKT(0, 1, 2, 3, 4)\nb.LeftZKT(1) = [01]\nb.BytesZKT()\nb.BytesZKT = 3\n"
     "b.ULongZKT(0) = \"5\"\nb.Create(4)\nx = b.MirrorBytesZKT(0, 2)\n",
     "b = MemoryBlock(2): 01 02\n"
     "error: MemoryBlock has no member MirorBytesZKT; nearest: MirrorBytesZKT(offsetByte as "
     "Integer, "
     "lengthByte as integer)\n"
     "error: MirrorBytesZKT takes 2 arguments, not 1: MirrorBytesZKT(offsetByte as Integer, "
     "lengthByte "
     "as integer)\n"
     "error: MirrorBytesZKT: lengthByte (argument 2) is an integer, not a String: "
     "MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)\n"
     "error: CopyBytesZKT takes 4 arguments, not 5: CopyBytesZKT(srcOfs as Integer, numBytes as "
     "Integer, destBlk as MemoryBlock, destOfs as Integer)\n"
     "error: LeftZKT cannot be assigned: LeftZKT(length as integer) as Memoryblock\n"
     "error: BytesZKT is a property, read without parentheses: BytesZKT as Integer\n"
     "error: BytesZKT is read-only: BytesZKT as Integer\n"
     "error: ULongZKT is assigned a Double, not a String: ULongZKT(offset as Integer) as Double\n"
     "error: MemoryBlock has no member Create; Create is a member of MemoryBlockZKT: Create(size "
     "as "
     "integer) as boolean\n"
     "error: MirrorBytesZKT gives no value: MirrorBytesZKT(offsetByte as Integer, lengthByte as "
     "integer)\n",
     true},
    {"Values that take no call, and names that hold no value",
     "n = Nil\nn.LeftZKT(1)\n\"s\".LeftZKT(1)\nblock = "
     "[01]\nblok\nLeftZKT\nNewMemoryBlockFromPtr(0)\n"
     "OpenEnded\nshow = 1\nNew Widget\n",
     "n = Nil\nerror: n is Nil: the host stops a call on Nil before the plugin sees it\n"
     "error: \"s\" is a String, which has no members\nblock = MemoryBlock(1): 01\n"
     "error: no value is named blok; nearest: block\n"
     "error: LeftZKT is a member of MemoryBlock; call it on a value, as x.LeftZKT: LeftZKT(length "
     "as "
     "integer) as Memoryblock\n"
     "error: no value is named NewMemoryBlockFromPtr; nearest: NewMemoryBlockFromPtrZKT(ptr as "
     "integer) as memoryblock\n"
     "error: OpenEnded is made with its arguments: OpenEnded(64), OpenEnded([41 42 43]), "
     "OpenEnded(..., -1)\n"
     "error: show takes a name, and all after it to show every byte; not 1\n"
     "error: the plugin registered no class Widget in this host; New makes New MemoryBlock(size), "
     "New "
     "MemoryBlockZKT\n",
     true},
    {"Whole numbers beyond 32 bits are named as such where an Integer is declared",
     "b = [01]\nb.LeftZKT(99999999999)\nb.LeftZKT(1.5)\nNew MemoryBlock(-3000000000)\n",
     "b = MemoryBlock(1): 01\n"
     "error: LeftZKT: length (argument 1) is an integer, and 99999999999 does not fit in 32 bits: "
     "LeftZKT(length as integer) as Memoryblock\n"
     "error: LeftZKT: length (argument 1) is an integer, not a Double: LeftZKT(length as integer) "
     "as "
     "Memoryblock\n"
     "error: a MemoryBlock's size is an Integer, and -3000000000 does not fit in 32 bits\n",
     true},
    {"A String with a quote is shown as its literal is typed", "s = \"a\"\"b\"\n",
     "s = String \"a\"\"b\" (UTF-8): 61 22 62\n", false},
    {"A class without a constructor is made with or without empty parentheses",
     "New MemoryBlockZKT()\nNew MemoryBlockZKT(4)\n",
     "= MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
     "error: New MemoryBlockZKT takes no arguments: the class has no constructor\n",
     true},
    {"A wrong name is given the nearest only when it is near",
     "b = [01]\nb.Nope(1)\nb.LeftZK(1)\nbb\nNope\n",
     "b = MemoryBlock(1): 01\nerror: MemoryBlock has no member Nope; help lists its members\n"
     "error: MemoryBlock has no member LeftZK; nearest: LeftZKT(length as integer) as Memoryblock\n"
     "error: no value is named bb; nearest: b\nerror: no value is named Nope\n",
     true},
    {"help names the session's own words, and the nearest member only when it is near",
     "help HandleTo\nhelp show\nhelp LeftZK\nhelp Nope\n",
     "HandleTo(b): a handle, as an Integer: the address of a master pointer that holds b's data "
     "address; it keeps b's bytes alive\n"
     "show [name [all]]: every bound value, or one; all shows every byte of a long one\n"
     "error: no member or word is named LeftZK; nearest: LeftZKT(length as integer) as "
     "Memoryblock\n"
     "error: no member or word is named Nope; help lists them all\n",
     true},
    {"host: an older host reloads the plugin, rebuilds values and drops what lived only in the old "
     "one",
     "b = [41 42 43]\np = b.AddressZKT(0)\nz = New MemoryBlockZKT\nhost\n"
     "host version 5.8 missing REALBuildString\nb.GetStringZKT(0, 2)\nb\nhost version none missing "
     "none\n"
     "host missing REALBuildStrin\nhost version five\n",
     "b = MemoryBlock(3): 41 42 43\np = address of byte 0 of b\n"
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
     "host: version 5.9, every service present\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 "
     "properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "rebuilt b\ndropped p: it held an address in the old host\n"
     "dropped z: an instance lives in the host that made it\n"
     "host: version 5.8 (older than 5.9: it reads 12-byte method records), missing "
     "REALBuildString\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 "
     "properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "= Nil\nb = MemoryBlock(3): 41 42 43\nrebuilt b\n"
     "host: no REALGetRBVersion (older than 5.9: it reads 12-byte method records), every service "
     "present\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 "
     "properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "error: the host has no service REALBuildStrin; nearest: REALBuildString\n"
     "error: a host version is a number, as 5.8, or none; not five\n",
     true},
    {"A host without a registration service offers what the others registered",
     "host missing PluginRegisterClass\nz = New MemoryBlockZKT\n",
     "host: version 5.9, missing PluginRegisterClass\n"
     "registered: MemoryBlock extension (1 property, 38 methods), global NewMemoryBlockFromPtrZKT\n"
     "error: the plugin registered no class MemoryBlockZKT in this host; New makes New "
     "MemoryBlock(size)\n",
     true},
};

// Joins the directory fixture with the table's parameter, so SetUp and TearDown run around each
// row and the rows share no files.
class SessionLanguage : public ZktHost, public ::testing::WithParamInterface<SessionCase> {};

// Errors of the session language belong to standard output, in place among the results, so stderr
// must be empty even for a refused row. A refused line does not end the run: the lines after it
// are still expected, and only the exit status at the end tells of it.
TEST_P(SessionLanguage, ShowsWhatEachLineDoes) {
  const SessionCase& test = GetParam();
  const Outcome outcome = RunSession(test.script);
  EXPECT_EQ(WithoutEcho(outcome.out), test.shown);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, test.refused ? 1 : 0);
}

// Supplies the rows; without it the TEST_P above has no cases to run. ValuesIn takes the whole
// array, so a new row in the table needs no change here.
INSTANTIATE_TEST_SUITE_P(Cases, SessionLanguage, ::testing::ValuesIn(kSessionCases));

// Covers the echo that WithoutEcho strips elsewhere: an empty line comes back without "> ", a
// comment is echoed with no result, and the b after quit is neither echoed nor run.
TEST_F(ZktHost, RunEchoesEachLineAndEndsAtQuit) {
  const Outcome outcome = RunSession("b = [01]\n\n' a note\nquit\nb\n");
  EXPECT_EQ(outcome.out, "> b = [01]\nb = MemoryBlock(1): 01\n\n> ' a note\n> quit\n");
  EXPECT_EQ(outcome.status, 0);
}

// From a pipe a repl is a script: each line is echoed, and a refused one
// makes the exit status 1.
TEST_F(ZktHost, ReplFromAPipeRunsTheLinesAsAScript) {
  const std::string script = "b = [01 02]\nb.MirrorBytesZKT(0, 2)\nbogus\n";
  const Outcome outcome = Run({"repl"}, script);
  EXPECT_EQ(
      outcome.out,
      "> b = [01 02]\nb = MemoryBlock(2): 01 02\n> b.MirrorBytesZKT(0, 2)\nb: 02 01\n   ^^ ^^\n"
      "> bogus\nerror: no value is named bogus\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(Run({"repl"}, "b = [01 02]\n").status, 0);
}

// A NUL byte is part of the line: echoed, and kept in a String.
TEST_F(ZktHost, ANulByteIsEchoedAndKept) {
  // The length of 10 is needed because a string built from the bare literal would stop at the NUL.
  // It counts s, space, =, space, quote, a, NUL, b, quote and newline.
  const std::string line("s = \"a\0b\"\n", 10);
  const Outcome outcome = RunSession(line);
  // The whole output is compared, echo included. With a NUL inside, the String is shown by its
  // bytes alone, 61 00 62, without the quoted text other Strings get.
  EXPECT_EQ(outcome.out, "> " + line + "s = String (UTF-8): 61 00 62\n");
}

// Nesting stops at a limit, in one line, rather than exhausting the stack.
TEST_F(ZktHost, DeepNestingIsRefusedInOneLine) {
  std::string chain = "x = [01]";
  for (int i = 0; i < 100000; ++i) chain += ".LeftZKT(1)";
  const std::string lines[] = {"x = " + std::string(100000, '('),
                               "x = " + std::string(100000, '-') + "1", chain};
  for (const std::string& line : lines) {
    const Outcome outcome = RunSession(line + "\n");
    EXPECT_THAT(WithoutEcho(outcome.out),
                MatchesRegex("error: column [0-9]+: expressions nest 200 deep at most\n"));
    EXPECT_EQ(outcome.status, 1);
  }
  const Outcome deep =
      RunSession("x = " + std::string(150, '(') + "1" + std::string(150, ')') + "\n");
  EXPECT_EQ(WithoutEcho(deep.out), "x = 1\n");
}

// A long value shows its first rows and counts the rest; show NAME all shows every byte.
TEST_F(ZktHost, LongValuesAreCutWithACount) {
  const Outcome outcome =
      RunSession("b = New MemoryBlock(1000)\nb.FillBytesZKT(0, 1000, 1)\nshow b all\n");
  const std::vector<std::string> lines = LinesOf(WithoutEcho(outcome.out));
  // The block: its lead, 16 rows, the count; the change: its lead, 16 rows
  // with their marks, the count; then all 63 rows.
  ASSERT_EQ(lines.size(), 1 + 16 + 1 + 1 + 32 + 1 + 1 + 63u) << outcome.out;
  EXPECT_EQ(lines[0], "b = MemoryBlock(1000):");
  EXPECT_EQ(lines[16], "  +240  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(lines[17], "  ... 744 more bytes; show b all shows them");
  EXPECT_EQ(lines[18], "b:");
  EXPECT_EQ(lines[51], "  ... 47 more rows changed; show b all shows them");
  EXPECT_EQ(lines[52], "b = MemoryBlock(1000):");
  EXPECT_EQ(lines.back(), "  +992  01 01 01 01 01 01 01 01");
}

// A long String's text is cut where its hex dump is, between characters,
// with a count of the bytes it leaves out; show NAME all shows it whole.
TEST_F(ZktHost, ALongStringsTextIsCutWhereItsBytesAre) {
  const std::string e = "\xC3\xA9";
  struct Cut {
    std::string text;
    std::string quoted;
  };
  const Cut cuts[] = {
      {std::string(1000, 'A'), "\"" + std::string(256, 'A') + "\" and 744 more bytes"},
      {Repeated(e, 200), "\"" + Repeated(e, 128) + "\" and 144 more bytes"},
      {"a" + Repeated(e, 200), "\"a" + Repeated(e, 127) + "\" and 146 more bytes"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.text.size());
    const Outcome outcome = RunSession("s = \"" + cut.text + "\"\nshow s all\n");
    const std::vector<std::string> lines = LinesOf(WithoutEcho(outcome.out));
    ASSERT_GT(lines.size(), 19u) << outcome.out;
    EXPECT_EQ(lines[0], "s = String " + cut.quoted + " (UTF-8):");
    EXPECT_EQ(lines[17], "  ... " + std::to_string(cut.text.size() - 256) +
                             " more bytes; show s all shows them");
    EXPECT_EQ(lines[18], "s = String \"" + cut.text + "\" (UTF-8):");
  }
}

// An instance's fields are shown by what they are: the Integer that holds
// its buffer's address names it, and the size is a number, whatever memory
// a number that large might point into.
TEST_F(ZktHost, AnInstancesSizeIsShownAsANumberHoweverLarge) {
  const Outcome outcome = RunSession(
      "z = New MemoryBlockZKT\nz.Create(2147483647)\nz.Size\nn = z.Size\nz.Address\nz.Close\n");
  EXPECT_THAT(outcome.out,
              HasSubstr("= True\nz = MemoryBlockZKT\n  Address: address of byte 0 of z's buffer\n"
                        "  Size: 2147483647\n"
                        "  Memory: MemoryBlock, open-ended (size 0), at byte 0 of z's buffer\n"));
  EXPECT_THAT(outcome.out, HasSubstr("> z.Size\n= 2147483647\n> n = z.Size\nn = 2147483647\n"
                                     "> z.Address\n= address of byte 0 of z's buffer\n"));
  EXPECT_EQ(outcome.status, 0);
}

// A buffer too large to copy is named in one line by each statement whose
// calls could change it, and every call is still made: on another block,
// on the buffer itself, and Close, after which the session copies no more.
TEST_F(ZktHost, ABufferTooLargeToCopyIsNamedAndTheCallsAreStillMade) {
  const std::string notCopied =
      " 1500000000 bytes, too many to copy (67108864 at most); the call is made, and what it "
      "changes there is not shown\n";
  const Outcome outcome = RunSession(
      "z = New MemoryBlockZKT\nz.Create(1500000000)\nb = [01 02]\nb.LeftZKT(1)\nm = z.Memory\n"
      "m.FillBytesZKT(0, 2, 7)\nz\nz.Close\nb.LeftZKT(1)\nz.Create(1500000000)\n");
  EXPECT_THAT(outcome.out, HasSubstr("> b.LeftZKT(1)\nz's buffer:" + notCopied +
                                     "= MemoryBlock(1): 01\n> m = z.Memory\n"));
  // No "(no change)": the session cannot tell.
  EXPECT_THAT(outcome.out, HasSubstr("> m.FillBytesZKT(0, 2, 7)\nm:" + notCopied + "> z\n"));
  EXPECT_THAT(
      outcome.out,
      HasSubstr("  buffer:\n  +0           07 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"));
  EXPECT_THAT(outcome.out,
              HasSubstr("> z.Close\nz's buffer:" + notCopied +
                        "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
                        "> b.LeftZKT(1)\n= MemoryBlock(1): 01\n> z.Create(1500000000)\n= True\n"));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// A byte-order mark may begin a script; elsewhere a character that shows
// nothing is named by its code point. A UTF-8 String shows its text when
// every character of it can be seen. Refusals say what the value is.
TEST_F(ZktHost, UnseenCharactersAreNamedAndRefusalsSayWhatTheValueIs) {
  const Outcome outcome = RunSession(
      "\xEF\xBB\xBF"
      "b = [01]\n"
      "x = \xEF\xBB\xBF"
      "1\n"
      "x = 1 \xE2\x80\x8B\n"
      "[01 \xC2\xA0 02]\n"
      "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\"\n"
      "\"a\xE2\x80\x8B"
      "b\"\n"
      "String(\"\xC3\xA9\", MacRoman)\n"
      "b.LeftZKT(99999999999999999999999)\n"
      "b.LeftZKT(-1e30)\n"
      "b.LeftZKT(1.0)\n"
      "HandleTo(NullData(4))\n"
      "HandleTo(5)\n");
  EXPECT_EQ(WithoutEcho(outcome.out),
            "b = MemoryBlock(1): 01\n"
            "error: column 5: unexpected U+FEFF\n"
            "error: column 7: expected the end of the line (U+200B there shows nothing)\n"
            "error: column 5: U+00A0 is not a hex digit\n"
            "= String \"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\" (UTF-8): C3 A9 74 C3 A9 20 E2 82 AC\n"
            "= String (UTF-8): 61 E2 80 8B 62\n"
            "= String (MacRoman): C3 A9\n"
            "error: LeftZKT: length (argument 1) is an integer, and 99999999999999999999999 does "
            "not fit in 32 "
            "bits: LeftZKT(length as integer) as Memoryblock\n"
            "error: LeftZKT: length (argument 1) is an integer, and -1e30 does not fit in 32 bits: "
            "LeftZKT(length "
            "as integer) as Memoryblock\n"
            "error: LeftZKT: length (argument 1) is an integer, not a Double: LeftZKT(length as "
            "integer) as "
            "Memoryblock\n"
            "error: HandleTo takes a block with data; NullData(4) is a MemoryBlock whose data "
            "address is null\n"
            "error: HandleTo takes a block with data; 5 is an Integer\n");
  EXPECT_EQ(outcome.status, 1);
}

// help NAME: the declarations, then the member's entry in the manual and
// the rules of its page, without the examples.
TEST_F(ZktHost, HelpShowsTheMembersEntryInTheManual) {
  const Outcome outcome = RunSession("help MidZKT\nhelp ULongEndianZKT\n");
  EXPECT_THAT(
      outcome.out,
      StartsWith("> help MidZKT\nMemoryBlock: MidZKT(offset as integer) as Memoryblock\n"
                 "MemoryBlock: MidZKT(offset As Integer, length As Integer) as Memoryblock\n\n"
                 "With one argument, a copy of the bytes from 'offset' to the end."));
  EXPECT_THAT(
      outcome.out,
      HasSubstr("\nFrom Slicing and new blocks (docs/slicing.md), for every member of the page:\n"
                "These members make a new block"));
  EXPECT_THAT(outcome.out, HasSubstr("The field rule, shared with the decimal text"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("```")));
  EXPECT_THAT(outcome.out, Not(HasSubstr("> b = ")));
  EXPECT_EQ(outcome.status, 0);
}

// The manual's marks made plain: code in quotes, a link with its target, a
// section on several members led by its heading, list items filled under
// their markers and tables in columns, every line within the manual's width.
TEST_F(ZktHost, HelpShowsTheManualsMarksAsPlainText) {
  struct Shown {
    const char* member;
    std::vector<std::string> lines;  // in this order, each whole
  };
  const Shown cases[] = {
      {"Create",
       {"Releases whatever buffer the instance owned, whatever happens next, then makes",
        "a new one of 'size' zero bytes. True when it did; False, with the instance"}},
      {"MirrorBytesZKT",
       {"The manual's entry for MirrorBytesZKT and SwapBytesZKT:",
        "The two names of one transform: the bytes of the range in reverse order. A",
        "1. A count of 0 or less changes nothing. ('FillBytesZKT' first reads such a",
        "   count as \"to the end of the block\".)", "2. A negative offset changes nothing."}},
      {"Int64StrZKT",
       {"exact only up to 2^53. The fields and the field rule are those of the numeric",
        "fields (docs/numeric-fields.md): a refused read gives Nil, a refused",
        "- A digit adds to the number; a number too large for 64 bits wraps silently.",
        "  it stands before that end, so the digits on both sides of it join; a second",
        "  '-' ends the parse. A plus sign or a leading space ends it at once."}},
      {"FindStringZKT",
       {"Answer     Meaning",
        "0 or more  where the first match starts, counted from the start of the block",
        "           (not from 'srcOfs')", "-2         refused arguments; the block is not read"}},
  };
  for (const Shown& shown : cases) {
    SCOPED_TRACE(shown.member);
    const std::vector<std::string> lines =
        LinesOf(RunSession("help " + std::string(shown.member) + "\n").out);
    auto at = lines.begin();
    for (const std::string& expected : shown.lines) {
      at = std::find(at, lines.end(), expected);
      EXPECT_NE(at, lines.end()) << "no line \"" << expected << "\" (in this order) in:\n"
                                 << ::testing::PrintToString(lines);
    }
  }
}

// Run changes to the test's directory first, so the bare name script.zkt finds the file written
// there. A script from a file is echoed just as one from standard input.
TEST_F(ZktHost, RunReadsAScriptFile) {
  WriteFile("script.zkt", "[01 02].LeftZKT(1)\n");
  EXPECT_EQ(Run({"run", "script.zkt"}).out, "> [01 02].LeftZKT(1)\n= MemoryBlock(1): 01\n");
  // An unreadable script is a fault of the command and not of a line: it is told on stderr with
  // status 2, where a refused line gives 1. The text after the colon is left open.
  const Outcome missing = Run({"run", "absent.zkt"});
  EXPECT_THAT(missing.err, StartsWith("zkt-host: cannot read the script absent.zkt:"));
  EXPECT_EQ(missing.status, 2);
}

// A script is UTF-8 text: a directory, a program, and a file whose first
// 4 KiB hold a zero byte or a byte no UTF-8 character starts with are refused
// in one line, before a line of them is echoed.
TEST_F(ZktHost, RunRefusesWhatIsNoScript) {
  ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0700), 0);
  WriteFile("zero.zkt", std::string("5\n\0\n", 4));
  WriteFile("latin1.zkt", "' caf\xE9\n5\n");
  WriteFile("surrogate.zkt", "' \xED\xA0\x80\n");
  WriteFile("overlong.zkt", "' \xC0\xAF\n");
  WriteFile("late.zkt", std::string(4000, '\n') + "' \xE2\x9C\n");
  WriteFile("cut.zkt", std::string(4095, '\n') + "\xE2\x28\n");
  const std::string text = "; a script is UTF-8 text\n";
  struct Refusal {
    std::string script;
    std::string line;
  };
  const Refusal refusals[] = {
      {"folder", "zkt-host: folder: a directory, not a script\n"},
      {ZKT_PLUGIN_PATH, "zkt-host: " + std::string(ZKT_PLUGIN_PATH) +
                            ": not a script: byte 7 is a zero byte" + text},
      {"zero.zkt", "zkt-host: zero.zkt: not a script: byte 2 is a zero byte" + text},
      {"latin1.zkt",
       "zkt-host: latin1.zkt: not a script: byte 5 (E9) starts no UTF-8 character" + text},
      {"surrogate.zkt",
       "zkt-host: surrogate.zkt: not a script: byte 2 (ED) starts no UTF-8 character" + text},
      {"overlong.zkt",
       "zkt-host: overlong.zkt: not a script: byte 2 (C0) starts no UTF-8 character" + text},
      {"late.zkt",
       "zkt-host: late.zkt: not a script: byte 4002 (E2) starts no UTF-8 character" + text},
      {"cut.zkt",
       "zkt-host: cut.zkt: not a script: byte 4095 (E2) starts no UTF-8 character" + text},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.script);
    const Outcome outcome = Run({"run", refusal.script});
    EXPECT_EQ(outcome.err, refusal.line);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 2);
  }
}

// Characters of two, three and four bytes pass, and so does one that the
// end of the 4 KiB looked at cuts in two.
TEST_F(ZktHost, RunTakesUtf8Text) {
  const std::string comment = "' caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
  const std::string straddling = "'" + std::string(4094, ' ') + "\xC3\xA9\n";
  ASSERT_EQ(straddling.find('\xA9'), 4096u);
  WriteFile("script.zkt", comment + straddling + "5\n");
  const Outcome outcome = Run({"run", "script.zkt"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "> " + comment + "> " + straddling + "> 5\n= 5\n");
  EXPECT_EQ(outcome.status, 0);
}

// Every member the plugin registers has an entry in the manual for help to show.
TEST_F(ZktHost, HelpFindsAnEntryInTheManualForEveryMember) {
  const Outcome listing = RunSession("help\n");
  std::set<std::string> names;
  std::istringstream lines(WithoutEcho(listing.out));
  for (std::string line; std::getline(lines, line) && line.rfind("Values:", 0) != 0;) {
    if (line.rfind("  ", 0) != 0) continue;
    names.insert(line.substr(2, line.find_first_of("( ", 2) - 2));
  }
  ASSERT_GT(names.size(), 40u) << listing.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome help = RunSession("help " + name + "\n");
    EXPECT_THAT(help.out, HasSubstr("), for every member of the page:\n"));
    // The manual's prose, past the declarations, with no mark of Markdown
    // left and no line past its width.
    const std::string prose = help.out.substr(help.out.find("\n\n"));
    for (const char* mark : {"`", "](", "**", "|---"}) EXPECT_THAT(prose, Not(HasSubstr(mark)));
    std::istringstream lines(prose);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("From ", 0) != 0) {
        EXPECT_LE(line.size(), 78u) << line;
      }
      EXPECT_THAT(line, Not(StartsWith("- ends"))) << "a wrapped '-' reads as a list item";
    }
  }
}

// --- At a terminal

// zkt-host repl on a pseudo-terminal of its own, as a user at a terminal
// runs it: keys typed into it, what it shows read back. Ctrl-C typed there
// makes the terminal interrupt the foreground process group.
class Terminal {
 public:
  // A terminal of `size` (80x24 unless told), of the common kind.
  explicit Terminal(const std::string& home, winsize size = {24, 80, 0, 0}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) return;
    slave_ = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int terminal = open(slave_.c_str(), O_RDWR);  // the session's controlling terminal
      dup2(terminal, 0);
      dup2(terminal, 1);
      dup2(terminal, 2);
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm", 1);
      execl(ZKT_HOST_PATH, ZKT_HOST_PATH, "repl", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits until the line editor has the terminal out of its line mode, as
  // it has by the time a person types at the prompt, which it shows just
  // before: keys that come sooner meet the terminal's own line editing,
  // which keeps at most 4095 bytes of a line.
  bool WaitForTheEditor() const {
    for (int waited = 0; waited < 10000; waited += 10) {
      const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY);
      termios mode{};
      const bool editing =
          slave >= 0 && tcgetattr(slave, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
      if (slave >= 0) close(slave);
      if (editing) return true;
      usleep(10000);
    }
    return false;
  }
  // Keys as a paste gives them, all at once: written as the terminal takes
  // them, what the session shows read meanwhile, so that neither waits on
  // the other.
  void Paste(const std::string& keys) {
    for (size_t sent = 0; sent < keys.size();) {
      pollfd terminal{master_, POLLIN | POLLOUT, 0};
      ASSERT_EQ(poll(&terminal, 1, 10000), 1) << "the session takes no more keys";
      if ((terminal.revents & POLLIN) != 0) ReadShown();
      if ((terminal.revents & POLLOUT) == 0) continue;
      const ssize_t put =
          write(master_, keys.data() + sent, std::min<size_t>(keys.size() - sent, 1024));
      if (put > 0) sent += static_cast<size_t>(put);
    }
  }

  // Reads what the session shows until one of `texts` appears after the
  // mark, or for `milliseconds`; which one appeared, or -1.
  // The time is the clock's: a session that shows much in small pieces
  // wakes the poll far more often than every 10 ms.
  int WaitForOneOf(const std::vector<std::string>& texts, int milliseconds = 10000) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      for (size_t i = 0; i < texts.size(); ++i) {
        if (shown_.find(texts[i], mark_) != std::string::npos) return static_cast<int>(i);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      pollfd output{master_, POLLIN, 0};
      if (poll(&output, 1, 10) == 1) ReadShown();
    }
  }
  bool WaitFor(const std::string& text) { return WaitForOneOf({text}) == 0; }
  // Waits as long for `text`, then marks the place after it.
  bool WaitPast(const std::string& text, int milliseconds) {
    if (WaitForOneOf({text}, milliseconds) != 0) return false;
    mark_ = shown_.find(text, mark_) + text.size();
    return true;
  }
  // Later waits look only at what is shown from now on.
  void Mark() { mark_ = shown_.size(); }
  const std::string& Shown() const { return shown_; }

  // The child zkt-host has forked, if any: a call's trial run.
  pid_t Child() const {
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                           "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
  }
  // The trial child, once zkt-host has forked it; 0 when none comes within
  // `milliseconds`. It is looked for without a pause, as a short call's
  // trial may come and go within a millisecond.
  pid_t WaitForTrial(int milliseconds) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      if (const pid_t child = Child(); child != 0) return child;
      if (std::chrono::steady_clock::now() >= deadline) return 0;
    }
  }
  // Waits until `child` has gone, for up to `milliseconds`; whether it has.
  bool WaitForTrialToEnd(pid_t child, int milliseconds) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (Child() == child) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      usleep(100);
    }
    return true;
  }

  // Ends the session as its user does, with Ctrl-D at the prompt, and gives
  // its exit status: 128 + the signal when a signal ended it, -1 when it is
  // still running 10 s later. The key waits for the editor: the terminal's
  // own line mode would keep it as an end of input, which the editor, once
  // it has the terminal, reads as a NUL byte that ends nothing.
  int End() const {
    if (!WaitForTheEditor()) return -1;
    Type("\x04");
    return Status();
  }

 private:
  // The exit status, 128 + the signal when a signal ended it; -1 when it is still running after 10 s.
  int Status() const {
    // Polls without blocking so that a session that does not end cannot hang the suite. It
    // collects the child, so call it once: a second waitpid would return -1, leave status at 0 and
    // report a normal exit.
    int status = 0;
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; waited += 10) {
      if (waited >= 10000) return -1;
      usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void ReadShown() {
    char buffer[65536];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) shown_.append(buffer, static_cast<size_t>(got));
  }

  int master_ = -1;
  std::string slave_;
  pid_t pid_ = -1;
  // All output since the start, including the echo of typed keys; it is never trimmed, so mark_
  // stays a valid position in it.
  std::string shown_;
  size_t mark_ = 0;
};

// Ctrl-C drops the line being typed, and stops a call while it runs in its
// trial child, which is no fault; the session and its names go on. Ctrl-D
// ends the session.
TEST_F(ZktHost, CtrlCDropsALineOrStopsACallAndCtrlDEnds) {
  Terminal terminal(PathOf(""));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitFor("> ")) << terminal.Shown();
  terminal.Mark();
  terminal.Type("b = [01 02");
  ASSERT_TRUE(terminal.WaitFor("b = [01 02")) << terminal.Shown();
  terminal.Type("\x03");
  ASSERT_TRUE(terminal.WaitFor("^C\r\n> ")) << terminal.Shown();
  terminal.Mark();
  terminal.Type("b\r");
  ASSERT_TRUE(terminal.WaitFor("no value is named b\r\n> ")) << terminal.Shown();

  terminal.Mark();
  terminal.Type("s = New MemoryBlock(16777216)\r");
  ASSERT_TRUE(terminal.WaitFor("show s all shows them\r\n> ")) << terminal.Shown();
  // The call's trial child is held stopped while Ctrl-C is typed, so that
  // the interrupt reaches it however fast the call is.
  bool interrupted = false;
  for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
    terminal.Mark();
    terminal.Type("s.MirrorBitsZKT(1, 134217720)\r");
    const pid_t child = terminal.WaitForTrial(1000);
    if (child == 0 || kill(child, SIGSTOP) != 0) {
      ASSERT_TRUE(terminal.WaitFor("\r\n> ")) << terminal.Shown();
      continue;
    }
    terminal.Type("\x03");
    usleep(100000);
    kill(child, SIGCONT);
    // Should the call have ended first, the prompt takes the interrupt.
    interrupted = terminal.WaitForOneOf({"^C\r\nstopped; nothing changed\r\n> ", "^C\r\n> "}) == 0;
    ASSERT_TRUE(terminal.WaitFor("\r\n> ")) << terminal.Shown();
  }
  ASSERT_TRUE(interrupted) << terminal.Shown();

  terminal.Mark();
  terminal.Type("b = [03]\r");
  // Keys typed before the prompt would meet the terminal between modes.
  ASSERT_TRUE(terminal.WaitFor("b = MemoryBlock(1): 03\r\n> ")) << terminal.Shown();
  EXPECT_EQ(terminal.End(), 0) << terminal.Shown();
}

// Once a call has come back from its trial it is made for real and runs to
// its end: the first Ctrl-C typed then is answered, once, with a line that
// says so, and the call's change goes ahead.
TEST_F(ZktHost, CtrlCAfterTheTrialSaysOnceThatTheCallCanNoLongerBeStopped) {
  Terminal terminal(PathOf(""));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitPast("> ", 10000)) << terminal.Shown();
  // A buffer large enough that inverting it takes a while, in the trial and again for real.
  for (const char* line : {"z = New MemoryBlockZKT\r", "z.Create(268435456)\r", "m = z.Memory\r"}) {
    terminal.Type(line);
    ASSERT_TRUE(terminal.WaitPast("\r\n> ", 60000)) << terminal.Shown();
  }
  const std::string answer =
      "\r\nthe call can no longer be stopped: it came through its trial run and is being made; "
      "it runs to its end\r\n";
  // Each call inverts the buffer, but for one whose first Ctrl-C reached
  // its trial, which stops it with nothing changed.
  int changes = 0;
  bool answered = false;
  for (int calls = 0; calls < 5 && !answered; ++calls) {
    terminal.Mark();
    terminal.Type("m.InvertBytesZKT(0, 268435456)\r");
    // The keys come as soon as the trial child has gone, while the session makes the call itself.
    const pid_t child = terminal.WaitForTrial(10000);
    ASSERT_NE(child, 0) << terminal.Shown();
    ASSERT_TRUE(terminal.WaitForTrialToEnd(child, 60000)) << terminal.Shown();
    terminal.Type("\x03");
    usleep(20000);
    terminal.Type("\x03");
    const int outcome =
        terminal.WaitForOneOf({answer, "stopped; nothing changed", "^C\r\n> "}, 60000);
    ASSERT_NE(outcome, -1) << terminal.Shown();
    answered = outcome == 0;
    changes += outcome != 1;
    ASSERT_TRUE(terminal.WaitFor("\r\n> ")) << terminal.Shown();
  }
  ASSERT_TRUE(answered) << terminal.Shown();
  const std::string since = terminal.Shown().substr(terminal.Shown().rfind("> m.InvertBytesZKT"));
  size_t answers = 0;
  for (size_t at = since.find(answer); at != std::string::npos; at = since.find(answer, at + 1))
    ++answers;
  EXPECT_EQ(answers, 1u) << since;
  EXPECT_THAT(since, Not(HasSubstr("(no change)")));
  terminal.Mark();
  terminal.Type("z\r");
  const std::string inverted = changes % 2 == 1 ? "FF FF FF FF" : "00 00 00 00";
  EXPECT_TRUE(terminal.WaitFor("  buffer:\r\n  +0          " + inverted)) << terminal.Shown();
}

// The editor: Tab completes a member's name, or lists the names it could
// be; the Up arrow recalls the line before; UTF-8 typed is kept; the history
// outlives the session.
TEST_F(ZktHost, TheTerminalCompletesWordsAndKeepsTheHistory) {
  Terminal terminal(PathOf(""));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitPast("> ", 10000)) << terminal.Shown();
  const std::pair<std::string, std::string> typed[] = {
      {"b = [01 02 03]\r", "b = MemoryBlock(3): 01 02 03\r\n"},
      {"b.mirrorby\t(0, 3)\r", "b: 03 02 01\r\n"},
      {"\x1b[A\r", "b: 01 02 03\r\n"},
      {"b.Mirr\t\t", "\r\nMirrorBitsZKT   MirrorBytesZKT\r\n"},
      {"\x03", "^C\r\n"},
      {"s = \"\xC3\xA9\"\r", "s = String \"\xC3\xA9\" (UTF-8): C3 A9\r\n"},
  };
  for (const auto& [keys, shown] : typed) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(terminal.WaitForTheEditor());
    terminal.Type(keys);
    ASSERT_TRUE(terminal.WaitPast(shown, 10000)) << terminal.Shown();
    ASSERT_TRUE(terminal.WaitPast("> ", 10000)) << terminal.Shown();
  }
  EXPECT_EQ(terminal.End(), 0) << terminal.Shown();
  EXPECT_THAT(ReadFile(PathOf(".zkt-host_history")), HasSubstr("\nb.MirrorBytesZKT(0,\\0403)\n"));
}

// A line pasted at the terminal is taken whole however long it is, at any
// width of the terminal, and the session goes on after it with what it held.
TEST_F(ZktHost, ALongLinePastedAtTheTerminalIsTakenWhole) {
  struct Paste {
    std::string line;
    std::string shown;  // the first line it shows
  };
  const Paste pastes[] = {
      {"b = [" + Repeated("AB ", 3000) + "]", "\r\nb = MemoryBlock(3000):\r\n"},
      {"n = 5 ' " + std::string(8000, 'x'), "\r\nn = 5\r\n"},
      {"c = [" + Repeated("CD", 50000) + "]", "\r\nc = MemoryBlock(50000):\r\n"},
      {"b.LeftZKT(1) ' " + std::string(4000, 'y'), "\r\n= MemoryBlock(1): AB\r\n"},
  };
  const winsize sizes[] = {{24, 80, 0, 0}, {40, 120, 0, 0}, {10, 40, 0, 0}};
  for (const winsize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row));
    Terminal terminal(PathOf(""), size);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("> ")) << terminal.Shown();
    for (const Paste& paste : pastes) {
      SCOPED_TRACE(paste.line.size());
      ASSERT_TRUE(terminal.WaitForTheEditor());
      terminal.Mark();
      terminal.Paste(paste.line + "\r");
      ASSERT_TRUE(terminal.WaitPast(paste.shown, 60000))
          << terminal.Shown().substr(terminal.Shown().size() - 500);
      // The next line is pasted at the prompt, where the editor takes it.
      ASSERT_TRUE(terminal.WaitPast("> ", 60000))
          << terminal.Shown().substr(terminal.Shown().size() - 500);
    }
    EXPECT_EQ(terminal.End(), 0);
  }
}

// --- Faults

// A trusted range on an open-ended block runs into the guard page after its
// bytes. The call is tried in a child, which faults; the session says so and
// goes on with the block as it was.
TEST_F(ZktHost, AFaultInThePluginIsReportedAndTheSessionGoesOn) {
  const Outcome outcome = RunSession(
      "o = OpenEnded([01 02 03 04])\no.InvertBytesZKT(0, 100000)\no\no.MirrorBytesZKT(0, 4)\n");
  std::istringstream lines(WithoutEcho(outcome.out));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_THAT(line, StartsWith("fault: "));
  EXPECT_THAT(
      line,
      HasSubstr("in o.InvertBytesZKT(0, 100000), run first in a child process; nothing changed"));
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest,
            "o = MemoryBlock, open-ended (size 0), over 4 bytes of its own: 01 02 03 04\n"
            "o: 04 03 02 01\n   ^^ ^^ ^^ ^^\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(ZktHost, AFaultWithoutASanitizerIsNamedByItsSignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's report names the fault instead";
#endif
  const Outcome outcome = RunSession("b = [01]\nb.CopyBytesFromMacPtrZKT(16, 1, 0)\n");
  EXPECT_THAT(
      outcome.out,
      HasSubstr("fault: SIGSEGV (Segmentation fault) in b.CopyBytesFromMacPtrZKT(16, 1, 0)"));
}

// --- What --plugin refuses, each in one line with a nonzero status

TEST_F(ZktHost, HelpPrintsTheUsageAndSucceeds) {
  // Usage that was asked for goes to standard output with status 0; the same usage after a wrong
  // argument goes to stderr with status 2.
  for (const char* flag : {"-h", "--help"}) {
    const Outcome outcome = Run({flag});
    EXPECT_THAT(outcome.out, StartsWith("usage: zkt-host [--plugin FILE]"));
    EXPECT_EQ(outcome.status, 0);
  }
  const Outcome wrong = Run({"bogus"});
  EXPECT_THAT(wrong.err, StartsWith("zkt-host: unknown argument bogus\nusage: zkt-host"));
  EXPECT_EQ(wrong.status, 2);
}

// The C library this test runs with: a 32-bit x86 shared object, but no plugin.
std::string CLibraryPath() {
  Dl_info library{};
  // A function the sanitizers do not stand in for.
  if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &library) == 0 ||
      library.dli_fname == nullptr) {
    return "";
  }
  return library.dli_fname;
}

// The plugin made a position-independent executable, as the linker marks
// one: its dynamic section's last entry before the end carries DF_1_PIE.
std::string PositionIndependentExecutable(std::string elf) {
  Elf32_Ehdr header;
  memcpy(&header, elf.data(), sizeof header);
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr segment;
    memcpy(&segment, elf.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
    if (segment.p_type != PT_DYNAMIC) continue;
    for (size_t at = segment.p_offset;
         at + 2 * sizeof(Elf32_Dyn) <= segment.p_offset + segment.p_filesz;
         at += sizeof(Elf32_Dyn)) {
      Elf32_Dyn next;
      memcpy(&next, elf.data() + at + sizeof(Elf32_Dyn), sizeof next);
      if (next.d_tag != DT_NULL) continue;
      Elf32_Dyn flags{};
      flags.d_tag = DT_FLAGS_1;
      flags.d_un.d_val = DF_1_PIE;
      memcpy(elf.data() + at, &flags, sizeof flags);
      return elf;
    }
  }
  ADD_FAILURE() << "the plugin has no dynamic section";
  return elf;
}

// A 32-bit little-endian Mach-O header with no load commands.
std::string MachOHeader(uint32_t cpuType, uint32_t fileType) {
  const uint32_t words[] = {0xFEEDFACE, cpuType, 3, fileType, 0, 0, 0};
  std::string header(sizeof words, '\0');
  memcpy(header.data(), words, sizeof words);
  return header;
}

TEST_F(ZktHost, RefusesAPluginFileThatCannotBeLoaded) {
  const std::string plugin = ReadFile(ZKT_PLUGIN_PATH);
  WriteFile("truncated.so", plugin.substr(0, 6000));
  WriteFile("header-only.so", plugin.substr(0, 40));
  WriteFile("tiny.so",
            "\x7f"
            "ELF");
  WriteFile("text.so", std::string(100, 'x') + "\n");
  WriteFile("zeros.so",
            "\x7f"
            "ELF" +
                std::string(100, '\0'));
  WriteFile("noise.so", "\x01\x02\x03\x04" + std::string(100, '\0'));
  WriteFile("mach64.so", "\xCF\xFA\xED\xFE" + std::string(100, '\0'));
  std::string executable = plugin;
  executable[16] = ET_EXEC;
  WriteFile("executable.so", executable);
  std::string arm = plugin;
  arm[18] = EM_ARM;
  WriteFile("arm.so", arm);
  std::string object = plugin;
  object[16] = ET_REL;
  WriteFile("object.o", object);
  WriteFile("position-independent", PositionIndependentExecutable(plugin));
  WriteFile("libthing.a",
            "!<arch>\nthing.o/        0           0     0     644     4         `\nabcd");
  WriteFile("macho-object.o", MachOHeader(7, 1));
  WriteFile("macho-dylib.dylib", MachOHeader(7, 6));
  WriteFile("macho-ppc.bundle", MachOHeader(18, 8));
  ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0700), 0);
  const std::string libc = CLibraryPath();
  ASSERT_NE(libc, "");
  const std::string kind =
      "; a plugin is a 32-bit x86 ELF shared object or an i386 Mach-O bundle\n";

  struct Refusal {
    std::string plugin;
    std::string line;
  };
  const Refusal refusals[] = {
      {"truncated.so",
       "zkt-host: ./truncated.so: cut short: it ends at byte 6000, and its loadable segment "},
      {PathOf("header-only.so"),
       "zkt-host: " + PathOf("header-only.so") +
           ": cut short: it ends at byte 40, inside its 52-byte ELF header\n"},
      {"tiny.so", "zkt-host: ./tiny.so: 4 bytes, too short to be a plugin\n"},
      {"folder", "zkt-host: ./folder: a directory, and no bundle: it has no Contents/Info.plist\n"},
      {"absent.so", "zkt-host: ./absent.so: No such file or directory\n"},
      {"/dev/null", "zkt-host: /dev/null: not a regular file\n"},
      {"text.so", "zkt-host: ./text.so: a text file" + kind},
      {"/bin/ls", "zkt-host: /bin/ls: a 64-bit ELF file" + kind},
      {"zeros.so", "zkt-host: ./zeros.so: an ELF file of no known class (byte 4 is 0)" + kind},
      {"noise.so",
       "zkt-host: ./noise.so: neither an ELF nor a Mach-O file (it begins with 01 02 03 04)" +
           kind},
      {"mach64.so", "zkt-host: ./mach64.so: a 64-bit Mach-O file" + kind},
      {"executable.so",
       "zkt-host: ./executable.so: a 32-bit x86 ELF executable, not a shared object" + kind},
      {"arm.so",
       "zkt-host: ./arm.so: a 32-bit ELF file for another processor (machine 40, where x86 is 3)" +
           kind},
      {"object.o",
       "zkt-host: ./object.o: a 32-bit x86 ELF relocatable object (a compiler's .o, for the "
       "linker), "
       "not a shared object" +
           kind},
      {"position-independent",
       "zkt-host: ./position-independent: a 32-bit x86 ELF executable "
       "(position-independent), not a shared object" +
           kind},
      {"libthing.a",
       "zkt-host: ./libthing.a: an ar archive (a static library, for the linker), not a shared "
       "object" +
           kind},
      {"macho-object.o",
       "zkt-host: ./macho-object.o: an i386 Mach-O object file (a compiler's .o, for the linker), "
       "not a bundle" +
           kind},
      {"macho-dylib.dylib",
       "zkt-host: ./macho-dylib.dylib: an i386 Mach-O dynamic library, not a bundle" + kind},
      {"macho-ppc.bundle",
       "zkt-host: ./macho-ppc.bundle: a 32-bit Mach-O file for another processor (cpu type 18, "
       "where i386 is 7)" +
           kind},
      {libc, "zkt-host: " + libc + ": exports no REALPluginMain, so it is no plugin\n"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.plugin);
    const Outcome outcome = Run({"--plugin", refusal.plugin, "interface"});
    EXPECT_THAT(outcome.err, StartsWith(refusal.line));
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

// A bundle directory stands for the executable its Info.plist names.
TEST_F(ZktHost, ABundleDirectoryLoadsTheExecutableItsInfoPlistNames) {
  for (const char* folder : {"Thing.bundle", "Thing.bundle/Contents", "Thing.bundle/Contents/MacOS",
                             "Bad.bundle", "Bad.bundle/Contents"}) {
    ASSERT_EQ(mkdir(PathOf(folder).c_str(), 0700), 0);
  }
  WriteFile("Thing.bundle/Contents/Info.plist",
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleName</key>\n"
            "\t<string>Other</string>\n\t<key>CFBundleExecutable</key>\n\t<string>Thing</"
            "string>\n</dict>\n</plist>\n");
  WriteFile("Thing.bundle/Contents/MacOS/Thing", ReadFile(ZKT_PLUGIN_PATH));
  const Outcome loaded = Run({"--plugin", "Thing.bundle", "interface"});
  EXPECT_THAT(
      loaded.out,
      StartsWith(
          "Plugin ./Thing.bundle/Contents/MacOS/Thing, the ELF shared object, registers:\n"));
  EXPECT_EQ(loaded.status, 0);

  WriteFile("Bad.bundle/Contents/Info.plist",
            "<plist><dict><key>CFBundleName</key><string>Bad</string></dict></plist>");
  const Outcome refused = Run({"--plugin", "Bad.bundle", "interface"});
  EXPECT_EQ(refused.err,
            "zkt-host: ./Bad.bundle/Contents/Info.plist: names no CFBundleExecutable\n");
  EXPECT_EQ(refused.status, 1);
}

TEST_F(ZktHost, ABarePluginNameIsAFileInTheCurrentDirectory) {
  // dlopen by itself looks up a name without a slash on the library search path and not in the
  // current directory, so the "./" in the expected line matters.
  WriteFile("copy.so", ReadFile(ZKT_PLUGIN_PATH));
  const Outcome outcome = Run({"--plugin", "copy.so", "interface"});
  EXPECT_THAT(outcome.out, StartsWith("Plugin ./copy.so, the ELF shared object, registers:\n"));
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace

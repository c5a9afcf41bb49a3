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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    // The input is a file written in full before the fork, so the parent has nothing to feed while
    // the child runs, and an empty input is an immediate end of file. The names stdin, stdout and
    // stderr in the directory are therefore taken.
    WriteFile("stdin", input);
    const pid_t child = fork();
    if (child == 0) {
      // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
      // output buffers copied from the parent. 120 and 127 mark a child that never became
      // zkt-host.
      if (chdir(directory_.c_str()) != 0) _exit(120);
      const int in = open("stdin", O_RDONLY);
      // Files rather than pipes take the output, so the child cannot block on a full pipe while
      // the parent waits for it. O_TRUNC lets one test call Run several times without seeing the
      // output of an earlier run.
      const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // execv wants pointers to non-const char but does not write through them, hence the casts.
      // The strings belong to the caller's vector and outlive the call; the list must end in a
      // null pointer.
      std::vector<char*> argv = {const_cast<char*>(ZKT_HOST_PATH)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      // execv searches no PATH, and the chdir has happened by now, so a relative ZKT_HOST_PATH
      // would be resolved from the test's directory. It returns only on failure.
      execv(ZKT_HOST_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    // The output files are read only after this wait, when the child has ended and they are
    // complete.
    waitpid(child, &status, 0);
    Outcome outcome;
    // A crash shows up as a status no test here expects: SIGSEGV is signal 11 and gives 139, so a
    // test that wants 0, 1 or 2 fails on it.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SessionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SessionCase& test, std::ostream* out) { *out << test.what; }

// Each row runs in a process of its own, so names do not carry over. The text must match to the
// byte, mark rows included. In the call case, MirrorBytesZKT(2, 4) turns bytes 2 to 5 from 03 04
// 05 06 into 06 05 04 03 and marks those four. Storing &h04030201 at 0 then writes 01 02 03 04,
// low byte first; only bytes 2 and 3 are marked, because 01 02 stood there already. Reading it
// back gives 67305985, the same number in decimal.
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
     "= True\n= False\n= Boolean word 256: True as a result, False as an argument\n= True (word 2)\n"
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
     "= MemoryBlock, open-ended (size -1), over 1 bytes of its own: 41\n= MemoryBlock(6) without data\n"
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
     "r = MemoryBlock(20):\n  +0   00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n  +16  00 00 00 00\n"
     "r:\n  +16  00 AB AB 00\n          ^^ ^^\n",
     false},
    {"Addresses and handles are named after the memory they point into",
     "b = [01 02 03 04]\np = b.AddressZKT(2)\nh = HandleTo(b)\nNewMemoryBlockFromPtrZKT(p)\nb.AddressZKT(5)\n",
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
     "z = New MemoryBlockZKT\nz.Create(4)\nm = z.Memory\nz.Close\nm\nm.LeftZKT(1)\n[01].AppendZKT(m)\n",
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n= True\nz = MemoryBlockZKT\n"
     "  Address: address of byte 0 of z's buffer\n  Size: 4\n"
     "  Memory: MemoryBlock, open-ended (size 0), at byte 0 of z's buffer\n  buffer: 00 00 00 00\n"
     "m = MemoryBlock, open-ended (size 0), at byte 0 of z's buffer: 00 00 00 00\n"
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
     "m = MemoryBlock, open-ended (size 0), over memory its instance has freed\n"
     "error: m is a block over memory its instance has freed; a program must not use it after Close, "
     "another Create or the end of the instance\n"
     "error: m is a block over memory its instance has freed; a program must not use it after Close, "
     "another Create or the end of the instance\n",
     true},
    {"Lines that are no statement",
     "[01 0]\n[]\nb.\n5 = 6\n\"abc\n&h123456789\n&x1\nb.LeftZKT(1\nshow a b c\n[01]*2\nquit now\n"
     "\xC3\xA9 = 5\nb = [01 \xC3\xA9]\n[01 \xFF]\n",
     "error: column 5: a byte is two hex digits\n"
     "error: column 3: a block needs a byte at least; OpenEnded(n) makes a block that reports size 0\n"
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
     "error: MemoryBlock has no member MirorBytesZKT; nearest: MirrorBytesZKT(offsetByte as Integer, "
     "lengthByte as integer)\n"
     "error: MirrorBytesZKT takes 2 arguments, not 1: MirrorBytesZKT(offsetByte as Integer, lengthByte "
     "as integer)\n"
     "error: MirrorBytesZKT: lengthByte (argument 2) is an integer, not a String: "
     "MirrorBytesZKT(offsetByte as Integer, lengthByte as integer)\n"
     "error: CopyBytesZKT takes 4 arguments, not 5: CopyBytesZKT(srcOfs as Integer, numBytes as "
     "Integer, destBlk as MemoryBlock, destOfs as Integer)\n"
     "error: LeftZKT cannot be assigned: LeftZKT(length as integer) as Memoryblock\n"
     "error: BytesZKT is a property, read without parentheses: BytesZKT as Integer\n"
     "error: BytesZKT is read-only: BytesZKT as Integer\n"
     "error: ULongZKT is assigned a Double, not a String: ULongZKT(offset as Integer) as Double\n"
     "error: MemoryBlock has no member Create; Create is a member of MemoryBlockZKT: Create(size as "
     "integer) as boolean\n"
     "error: MirrorBytesZKT gives no value: MirrorBytesZKT(offsetByte as Integer, lengthByte as "
     "integer)\n",
     true},
    {"Values that take no call, and names that hold no value",
     "n = Nil\nn.LeftZKT(1)\n\"s\".LeftZKT(1)\nblock = [01]\nblok\nLeftZKT\nNewMemoryBlockFromPtr(0)\n"
     "OpenEnded\nshow = 1\nNew Widget\n",
     "n = Nil\nerror: n is Nil: the host stops a call on Nil before the plugin sees it\n"
     "error: \"s\" is a String, which has no members\nblock = MemoryBlock(1): 01\n"
     "error: no value is named blok; nearest: block\n"
     "error: LeftZKT is a member of MemoryBlock; call it on a value, as x.LeftZKT: LeftZKT(length as "
     "integer) as Memoryblock\n"
     "error: no value is named NewMemoryBlockFromPtr; nearest: NewMemoryBlockFromPtrZKT(ptr as "
     "integer) as memoryblock\n"
     "error: OpenEnded is made with its arguments: OpenEnded(64), OpenEnded([41 42 43]), "
     "OpenEnded(..., -1)\n"
     "error: show takes a name, and all after it to show every byte; not 1\n"
     "error: the plugin registered no class Widget in this host; New makes New MemoryBlock(size), New "
     "MemoryBlockZKT\n",
     true},
    {"Whole numbers beyond 32 bits are named as such where an Integer is declared",
     "b = [01]\nb.LeftZKT(99999999999)\nb.LeftZKT(1.5)\nNew MemoryBlock(-3000000000)\n",
     "b = MemoryBlock(1): 01\n"
     "error: LeftZKT: length (argument 1) is an integer, and 99999999999 does not fit in 32 bits: "
     "LeftZKT(length as integer) as Memoryblock\n"
     "error: LeftZKT: length (argument 1) is an integer, not a Double: LeftZKT(length as integer) as "
     "Memoryblock\n"
     "error: a MemoryBlock's size is an Integer, and -3000000000 does not fit in 32 bits\n",
     true},
    {"A String with a quote is shown as its literal is typed",
     "s = \"a\"\"b\"\n",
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
     "error: no member or word is named LeftZK; nearest: LeftZKT(length as integer) as Memoryblock\n"
     "error: no member or word is named Nope; help lists them all\n",
     true},
    {"host: an older host reloads the plugin, rebuilds values and drops what lived only in the old one",
     "b = [41 42 43]\np = b.AddressZKT(0)\nz = New MemoryBlockZKT\nhost\n"
     "host version 5.8 missing REALBuildString\nb.GetStringZKT(0, 2)\nb\nhost version none missing none\n"
     "host missing REALBuildStrin\nhost version five\n",
     "b = MemoryBlock(3): 41 42 43\np = address of byte 0 of b\n"
     "z = MemoryBlockZKT\n  Address: 0\n  Size: 0\n  Memory: Nil\n"
     "host: version 5.9, every service present\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "rebuilt b\ndropped p: it held an address in the old host\n"
     "dropped z: an instance lives in the host that made it\n"
     "host: version 5.8 (older than 5.9: it reads 12-byte method records), missing REALBuildString\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "= Nil\nb = MemoryBlock(3): 41 42 43\nrebuilt b\n"
     "host: no REALGetRBVersion (older than 5.9: it reads 12-byte method records), every service present\n"
     "registered: MemoryBlock extension (1 property, 38 methods), class MemoryBlockZKT (3 properties, 2 "
     "methods), global NewMemoryBlockFromPtrZKT\n"
     "error: the host has no service REALBuildStrin; nearest: REALBuildString\n"
     "error: a host version is a number, as 5.8, or none; not five\n",
     true},
    {"A host without a registration service offers what the others registered",
     "host missing PluginRegisterClass\nz = New MemoryBlockZKT\n",
     "host: version 5.9, missing PluginRegisterClass\n"
     "registered: MemoryBlock extension (1 property, 38 methods), global NewMemoryBlockFromPtrZKT\n"
     "error: the plugin registered no class MemoryBlockZKT in this host; New makes New MemoryBlock(size)\n",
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
  EXPECT_EQ(outcome.out,
            "> b = [01 02]\nb = MemoryBlock(2): 01 02\n> b.MirrorBytesZKT(0, 2)\nb: 02 01\n   ^^ ^^\n"
            "> bogus\nerror: no value is named bogus\n");
  EXPECT_EQ(outcome.status, 1);
  // The same first line without the refused one ends with 0, which shows that bogus alone made the
  // status 1 above.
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
  // A chain of calls nests without any bracket, so it is tried beside the two plainer shapes,
  // 100000 open parentheses and 100000 minus signs.
  std::string chain = "x = [01]";
  for (int i = 0; i < 100000; ++i) chain += ".LeftZKT(1)";
  const std::string lines[] = {"x = " + std::string(100000, '('), "x = " + std::string(100000, '-') + "1", chain};
  for (const std::string& line : lines) {
    const Outcome outcome = RunSession(line + "\n");
    // MatchesRegex has to match the whole text, so a second error line would fail it. The column
    // is left open because it differs between the three shapes.
    EXPECT_THAT(WithoutEcho(outcome.out), MatchesRegex("error: column [0-9]+: expressions nest 200 deep at most\n"));
    EXPECT_EQ(outcome.status, 1);
  }
  // 150 levels lie under the limit of 200 and still give a value, so the limit does not cut into
  // expressions of moderate depth.
  const Outcome deep = RunSession("x = " + std::string(150, '(') + "1" + std::string(150, ')') + "\n");
  EXPECT_EQ(WithoutEcho(deep.out), "x = 1\n");
}

// A long value shows its first rows and counts the rest; show NAME all shows every byte.
TEST_F(ZktHost, LongValuesAreCutWithACount) {
  // 1000 bytes make 62 full rows of 16 and one of 8, 63 in all. Each cut listing stops after 16
  // rows, or 256 bytes.
  const Outcome outcome = RunSession("b = New MemoryBlock(1000)\nb.FillBytesZKT(0, 1000, 1)\nshow b all\n");
  std::vector<std::string> lines;
  std::istringstream shown(WithoutEcho(outcome.out));
  for (std::string line; std::getline(shown, line);) lines.push_back(line);
  // The block: its lead, 16 rows, the count; the change: its lead, 16 rows
  // with their marks, the count; then all 63 rows.
  ASSERT_EQ(lines.size(), 1 + 16 + 1 + 1 + 32 + 1 + 1 + 63u) << outcome.out;
  // The fatal check of the count comes first because the fixed indexes below would read past the
  // end of a shorter vector.
  EXPECT_EQ(lines[0], "b = MemoryBlock(1000):");
  EXPECT_EQ(lines[16], "  +240  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // 1000 bytes less the 256 shown leave 744.
  EXPECT_EQ(lines[17], "  ... 744 more bytes; show b all shows them");
  EXPECT_EQ(lines[18], "b:");
  EXPECT_EQ(lines[51], "  ... 47 more rows changed; show b all shows them");
  EXPECT_EQ(lines[52], "b = MemoryBlock(1000):");
  // The last row starts at 62 * 16 = 992 and holds the remaining 8 bytes, which proves that show b
  // all reached the end of the block.
  EXPECT_EQ(lines.back(), "  +992  01 01 01 01 01 01 01 01");
}

// help NAME: the declarations, then the member's entry in the manual and
// the rules of its page, without the examples.
TEST_F(ZktHost, HelpShowsTheMembersEntryInTheManual) {
  // Two members are asked for in one session, so the checks below search the joined output of
  // both; only the StartsWith is tied to the first.
  const Outcome outcome = RunSession("help MidZKT\nhelp ULongEndianZKT\n");
  EXPECT_THAT(outcome.out, StartsWith("> help MidZKT\nMemoryBlock: MidZKT(offset as integer) as Memoryblock\n"
                                      "MemoryBlock: MidZKT(offset As Integer, length As Integer) as Memoryblock\n\n"
                                      "With one argument, a copy of the bytes from offset to the end."));
  EXPECT_THAT(outcome.out, HasSubstr("Nil for a negative offset, an offset at or past the end, a block of size 0\n"));
  EXPECT_THAT(outcome.out, HasSubstr("\nFrom Slicing and new blocks (docs/slicing.md), for every member of the page:\n"
                                     "These members make a new block"));
  EXPECT_THAT(outcome.out, HasSubstr("The field rule, shared with the decimal text"));
  // These two check that the examples were left out: neither a code fence nor an example's session
  // line may remain. The script's own echoed lines start with "> help", so "> b = " could not come
  // from them.
  EXPECT_THAT(outcome.out, Not(HasSubstr("```")));
  EXPECT_THAT(outcome.out, Not(HasSubstr("> b = ")));
  EXPECT_EQ(outcome.status, 0);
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

// Every member the plugin registers has an entry in the manual for help to show.
TEST_F(ZktHost, HelpFindsAnEntryInTheManualForEveryMember) {
  // The names come from the plugin's own listing rather than from a list kept here, so a newly
  // registered member without a manual entry fails this test with no change to it.
  const Outcome listing = RunSession("help\n");
  // A set, because a member with two declarations, such as MidZKT, is listed more than once but
  // needs asking only once.
  std::set<std::string> names;
  std::istringstream lines(WithoutEcho(listing.out));
  // Members come before the line that begins with "Values:"; the loop ends there, so the session
  // words after it are not taken for members.
  for (std::string line; std::getline(lines, line) && line.rfind("Values:", 0) != 0;) {
    // Member lines are indented by two spaces; a line without them is a heading.
    if (line.rfind("  ", 0) != 0) continue;
    // The name runs from column 2 to the first "(" or space. In "  LeftZKT(length as integer)" the
    // bracket is at 9, so 9 - 2 = 7 characters are taken. A property such as "BytesZKT as Integer"
    // ends at the space instead.
    names.insert(line.substr(2, line.find_first_of("( ", 2) - 2));
  }
  // Guards against a vacuous pass: if the listing changed its layout and no names were read, the
  // loop below would check nothing.
  ASSERT_GT(names.size(), 40u) << listing.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome help = RunSession("help " + name + "\n");
    // This text ends the heading over the rules of a manual page, so finding it shows that help
    // got as far as the page and did not stop at the declaration.
    EXPECT_THAT(help.out, HasSubstr("), for every member of the page:\n"));
  }
}

// --- At a terminal

// zkt-host repl on a pseudo-terminal of its own, as a user at a terminal
// runs it: keys typed into it, what it shows read back. Ctrl-C typed there
// makes the terminal interrupt the foreground process group.
class Terminal {
 public:
  // Opens the master side and starts the repl on the slave side. A constructor cannot report
  // failure through an assertion, so on an error it returns with pid_ still -1 and the test asks
  // Started.
  explicit Terminal(const std::string& home) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
    // itself. grantpt and unlockpt must both succeed before the slave side can be opened.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // Copied at once, since ptsname returns a buffer that its next call may overwrite.
    const std::string slave = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      // Only a session leader without a controlling terminal gains one by opening a terminal, so
      // this must come before the open. Without it a typed Ctrl-C would raise no interrupt in the
      // child.
      setsid();
      const int terminal = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
      dup2(terminal, 0);
      dup2(terminal, 1);
      dup2(terminal, 2);
      // What the child keeps or looks for under HOME then falls in the test's directory and not in
      // the home of whoever runs the suite.
      setenv("HOME", home.c_str(), 1);
      execl(ZKT_HOST_PATH, ZKT_HOST_PATH, "repl", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // waitpid returns 0 only for a child that is still running. If Status has collected it already,
  // the call returns -1 and no signal is sent, so a process that has since been given the same
  // number is not hit.
  ~Terminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // A copy would kill the same child and close the same descriptor a second time.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Tells that the fork succeeded, not that zkt-host runs: a failed exec would still say true.
  // Tests therefore wait for the first prompt next.
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The assertion needs a function that returns void, and it leaves only this function: the caller
  // goes on after a failed write, with the failure recorded.
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the session shows until one of `texts` appears after the
  // mark, or for `milliseconds`; which one appeared, or -1.
  int WaitForOneOf(const std::vector<std::string>& texts, int milliseconds = 10000) {
    // The texts are looked for before each read, so one that was shown earlier but after the mark
    // is found at once. Each pass counts as 10 ms, even when poll returns sooner because there is
    // output: the default of 10000 allows at most 1000 reads of up to 4096 bytes.
    for (int waited = 0;; waited += 10) {
      for (size_t i = 0; i < texts.size(); ++i) {
        // The search runs over all that was gathered since the mark, so a text split between two
        // reads is still found. When several are there, the first in the list wins, whatever order
        // they appeared in.
        if (shown_.find(texts[i], mark_) != std::string::npos) return static_cast<int>(i);
      }
      if (waited >= milliseconds) return -1;
      pollfd output{master_, POLLIN, 0};
      if (poll(&output, 1, 10) == 1) {
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        // poll also returns 1 when the other side has hung up, and read then fails; nothing is
        // added and the wait goes on to its limit.
        if (got > 0) shown_.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  bool WaitFor(const std::string& text) { return WaitForOneOf({text}) == 0; }
  // Later waits look only at what is shown from now on.
  void Mark() { mark_ = shown_.size(); }
  const std::string& Shown() const { return shown_; }

  // The child zkt-host has forked, if any: a call's trial run.
  pid_t Child() const {
    // Linux lists the children of a process's main thread in this file, separated by spaces.
    // Reading one number takes the first; an empty or missing file leaves 0, which stands for no
    // child.
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    pid_t child = 0;
    return children >> child ? child : 0;
  }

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

 private:
  // The test's end of the terminal: writes to it are typed keys, reads from it are what the screen
  // shows. Owned, and closed by the destructor.
  int master_ = -1;
  pid_t pid_ = -1;
  // All output since the start, including the echo of typed keys; it is never trimmed, so mark_
  // stays a valid position in it.
  std::string shown_;
  size_t mark_ = 0;
};

// Ctrl-C drops the line being typed, and stops a call while it runs (in its
// trial child); the session and its names go on. Ctrl-D ends the session.
TEST_F(ZktHost, CtrlCDropsALineOrStopsACallAndCtrlDEnds) {
  Terminal terminal(PathOf(""));
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitFor("> ")) << terminal.Shown();
  terminal.Mark();
  // No "\r" follows, so the line is still being typed when Ctrl-C arrives. Waiting for its echo
  // makes sure the session has read the keys first.
  terminal.Type("b = [01 02");
  ASSERT_TRUE(terminal.WaitFor("b = [01 02")) << terminal.Shown();
  terminal.Type("\x03");
  ASSERT_TRUE(terminal.WaitFor("^C\r\n> ")) << terminal.Shown();
  terminal.Mark();
  // Asking for b shows that the dropped line was not run: the name must be unknown. "\r" is what
  // the Enter key sends.
  terminal.Type("b\r");
  ASSERT_TRUE(terminal.WaitFor("no value is named b\r\n> ")) << terminal.Shown();

  terminal.Mark();
  // 16777216 bytes are 134217728 bits, so the 134217720 bits from bit 1 in the call below stay
  // inside the block, and a fault can only come from the interrupt.
  terminal.Type("s = New MemoryBlock(16777216)\r");
  ASSERT_TRUE(terminal.WaitFor("show s all shows them\r\n> ")) << terminal.Shown();
  // The call's trial child is held stopped while Ctrl-C is typed, so that
  // the interrupt reaches it however fast the call is.
  bool interrupted = false;
  // An attempt is lost when the call ends before its child is seen or stopped, so it is tried up
  // to 20 times, each from a fresh mark and a waiting prompt.
  for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
    terminal.Mark();
    terminal.Type("s.MirrorBitsZKT(1, 134217720)\r");
    pid_t child = 0;
    // Polls without sleeping because the child may live only briefly; the bound of 200000 ends the
    // search if it is missed.
    for (int polls = 0; polls < 200000 && child == 0; ++polls) child = terminal.Child();
    // kill fails when the child has gone in the meantime. The prompt is awaited before the next
    // attempt so that its keys do not run into the output of this one.
    if (child == 0 || kill(child, SIGSTOP) != 0) {
      ASSERT_TRUE(terminal.WaitFor("\r\n> ")) << terminal.Shown();
      continue;
    }
    // A stopped process does not act on SIGINT; the signal stays pending until SIGCONT. The pause
    // gives the terminal time to raise it, so the child meets the interrupt as soon as it goes on.
    terminal.Type("\x03");
    usleep(100000);
    kill(child, SIGCONT);
    // Should the call have ended first, the prompt takes the interrupt.
    interrupted = terminal.WaitForOneOf({"fault: interrupted in s.MirrorBitsZKT(1, 134217720)", "^C\r\n> "}) == 0;
    ASSERT_TRUE(terminal.WaitFor("\r\n> ")) << terminal.Shown();
  }
  ASSERT_TRUE(interrupted) << terminal.Shown();

  // The session must still take a line and bind a name after the interrupted call.
  terminal.Mark();
  terminal.Type("b = [03]\r");
  // Keys typed before the prompt would meet the terminal between modes.
  ASSERT_TRUE(terminal.WaitFor("b = MemoryBlock(1): 03\r\n> ")) << terminal.Shown();
  // Ctrl-D on an empty line is the end of input. The status is 0 although the line b was refused
  // earlier, unlike a repl fed from a pipe, where a refused line gives 1.
  terminal.Type("\x04");
  EXPECT_EQ(terminal.Status(), 0) << terminal.Shown();
}

// --- Faults

// A trusted range on an open-ended block runs into the guard page after its
// bytes. The call is tried in a child, which faults; the session says so and
// goes on with the block as it was.
TEST_F(ZktHost, AFaultInThePluginIsReportedAndTheSessionGoesOn) {
  // The block has 4 bytes and the call asks for 100000 from byte 0. The lines after it show o
  // again and then change it, to prove that the session still works.
  const Outcome outcome =
      RunSession("o = OpenEnded([01 02 03 04])\no.InvertBytesZKT(0, 100000)\no\no.MirrorBytesZKT(0, 4)\n");
  std::istringstream lines(WithoutEcho(outcome.out));
  std::string line;
  // The first line read is the one that shows o being bound; the second getline replaces it with
  // the fault.
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_THAT(line, StartsWith("fault: "));
  EXPECT_THAT(line, HasSubstr("in o.InvertBytesZKT(0, 100000), run first in a child process; nothing changed"));
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named rest.
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  // o still reads 01 02 03 04, so what the child inverted before it faulted did not reach the
  // session's block. The mirror call then succeeds on the same block.
  EXPECT_EQ(rest,
            "o = MemoryBlock, open-ended (size 0), over 4 bytes of its own: 01 02 03 04\n"
            "o: 04 03 02 01\n   ^^ ^^ ^^ ^^\n");
  // A fault counts like a refused line: the script runs to its end and the exit status is 1.
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(ZktHost, AFaultWithoutASanitizerIsNamedByItsSignal) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer handles SIGSEGV itself and writes its own report, so the signal's name would
  // not be in the line checked below.
  GTEST_SKIP() << "the sanitizer's report names the fault instead";
#endif
  const Outcome outcome = RunSession("b = [01]\nb.CopyBytesFromMacPtrZKT(16, 1, 0)\n");
  EXPECT_THAT(outcome.out, HasSubstr("fault: SIGSEGV (Segmentation fault) in b.CopyBytesFromMacPtrZKT(16, 1, 0)"));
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
  // dladdr returns 0 on failure, unlike calls that return -1. The empty result then fails the
  // ASSERT_NE in the test that uses the path.
  Dl_info library{};
  // A function the sanitizers do not stand in for.
  if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &library) == 0 || library.dli_fname == nullptr) {
    return "";
  }
  return library.dli_fname;
}

TEST_F(ZktHost, RefusesAPluginFileThatCannotBeLoaded) {
  // The damaged files are cut or patched from the real plugin, so each differs from a loadable one
  // only in the point it tests.
  const std::string plugin = ReadFile(ZKT_PLUGIN_PATH);
  // 6000 bytes hold the whole header but not all of the segment it announces; 40 bytes end inside
  // the 52-byte header itself. The two reach different checks.
  WriteFile("truncated.so", plugin.substr(0, 6000));
  WriteFile("header-only.so", plugin.substr(0, 40));
  // The literal is split because E and F are hex digits: in one piece, the escape would run on
  // past 7f and swallow the E.
  WriteFile("tiny.so", "\x7f" "ELF");
  WriteFile("text.so", std::string(100, 'x') + "\n");
  // The two literals join before the + applies, and the NULs come from a counted string because a
  // literal would end at the first. Byte 4, the ELF class, is 0, which is neither 32-bit nor
  // 64-bit.
  WriteFile("zeros.so", "\x7f" "ELF" + std::string(100, '\0'));
  WriteFile("noise.so", "\x01\x02\x03\x04" + std::string(100, '\0'));
  // The 64-bit Mach-O magic FEEDFACF as a little-endian file stores it, low byte first.
  WriteFile("mach64.so", "\xCF\xFA\xED\xFE" + std::string(100, '\0'));
  std::string executable = plugin;
  // Bytes 16 and 17 hold the ELF file type, low byte first. Both the old and the new type are
  // below 256, so changing byte 16 is enough.
  executable[16] = ET_EXEC;
  WriteFile("executable.so", executable);
  std::string arm = plugin;
  // Bytes 18 and 19 hold the processor in the same way: 3 for x86 becomes 40 for ARM, the number
  // the message must name.
  arm[18] = EM_ARM;
  WriteFile("arm.so", arm);
  ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0700), 0);
  const std::string libc = CLibraryPath();
  ASSERT_NE(libc, "");
  // The shared end of the messages for files of the wrong kind. A file of the right kind that is
  // damaged, or that exports no entry point, gets a reason of its own without it.
  const std::string kind = "; a plugin is a 32-bit x86 ELF shared object or an i386 Mach-O bundle\n";

  // line is how the message must begin and not always all of it: the one for truncated.so goes on
  // with details of the segment, which are left open.
  struct Refusal {
    std::string plugin;
    std::string line;
  };
  // A relative name is reported with "./" before it, an absolute one as it was given;
  // header-only.so is passed by its full path to cover the second form with a file of the test's
  // own. The C library is last: it has the right format and fails only for want of REALPluginMain.
  const Refusal refusals[] = {
      {"truncated.so", "zkt-host: ./truncated.so: cut short: it ends at byte 6000, and its loadable segment "},
      {PathOf("header-only.so"), "zkt-host: " + PathOf("header-only.so") +
                                     ": cut short: it ends at byte 40, inside its 52-byte ELF header\n"},
      {"tiny.so", "zkt-host: ./tiny.so: 4 bytes, too short to be a plugin\n"},
      {"folder", "zkt-host: ./folder: a directory, and no bundle: it has no Contents/Info.plist\n"},
      {"absent.so", "zkt-host: ./absent.so: No such file or directory\n"},
      {"/dev/null", "zkt-host: /dev/null: not a regular file\n"},
      {"text.so", "zkt-host: ./text.so: a text file" + kind},
      {"/bin/ls", "zkt-host: /bin/ls: a 64-bit ELF file" + kind},
      {"zeros.so", "zkt-host: ./zeros.so: an ELF file of no known class (byte 4 is 0)" + kind},
      {"noise.so", "zkt-host: ./noise.so: neither an ELF nor a Mach-O file (it begins with 01 02 03 04)" + kind},
      {"mach64.so", "zkt-host: ./mach64.so: a 64-bit Mach-O file" + kind},
      {"executable.so", "zkt-host: ./executable.so: a 32-bit x86 ELF executable, not a shared object" + kind},
      {"arm.so", "zkt-host: ./arm.so: a 32-bit ELF file for another processor (machine 40, where x86 is 3)" + kind},
      {libc, "zkt-host: " + libc + ": exports no REALPluginMain, so it is no plugin\n"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.plugin);
    const Outcome outcome = Run({"--plugin", refusal.plugin, "interface"});
    EXPECT_THAT(outcome.err, StartsWith(refusal.line));
    // StartsWith alone would let more lines follow, so the newlines are counted as well. Status 1
    // sets a refused plugin apart from a wrong argument, which gives 2.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

// A bundle directory stands for the executable its Info.plist names.
TEST_F(ZktHost, ABundleDirectoryLoadsTheExecutableItsInfoPlistNames) {
  // mkdir makes one level at a time, so each folder has to stand after its parent in the list.
  for (const char* folder : {"Thing.bundle", "Thing.bundle/Contents", "Thing.bundle/Contents/MacOS", "Bad.bundle",
                             "Bad.bundle/Contents"}) {
    ASSERT_EQ(mkdir(PathOf(folder).c_str(), 0700), 0);
  }
  // CFBundleName comes first and has another value, so a reader that took the first string in the
  // file would look for Other and fail.
  WriteFile("Thing.bundle/Contents/Info.plist",
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleName</key>\n"
            "\t<string>Other</string>\n\t<key>CFBundleExecutable</key>\n\t<string>Thing</string>\n</dict>\n</plist>\n");
  WriteFile("Thing.bundle/Contents/MacOS/Thing", ReadFile(ZKT_PLUGIN_PATH));
  const Outcome loaded = Run({"--plugin", "Thing.bundle", "interface"});
  // The path shown is that of the executable inside the bundle, which proves that the name was
  // taken from Info.plist.
  EXPECT_THAT(loaded.out,
              StartsWith("Plugin ./Thing.bundle/Contents/MacOS/Thing, the ELF shared object, registers:\n"));
  EXPECT_EQ(loaded.status, 0);

  // The key is missing while the file itself is there, so the message must name the plist and not
  // the folder, as it does for a directory without one.
  WriteFile("Bad.bundle/Contents/Info.plist",
            "<plist><dict><key>CFBundleName</key><string>Bad</string></dict></plist>");
  const Outcome refused = Run({"--plugin", "Bad.bundle", "interface"});
  EXPECT_EQ(refused.err, "zkt-host: ./Bad.bundle/Contents/Info.plist: names no CFBundleExecutable\n");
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

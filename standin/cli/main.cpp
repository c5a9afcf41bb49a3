// zkt-host: loads the plugin in the stand-in host, prints the interface it
// registers, runs the tour, and runs sessions over it: typed (repl) or from
// a script (run).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "describe.h"
#include "plugin_file.h"
#include "script_file.h"
#include "session/line_input.h"
#include "session/session.h"
#include "session/trial.h"
#include "tour.h"

namespace {

constexpr const char* kUsage =
    "usage: zkt-host [--plugin FILE] [interface | tour | all | repl | run SCRIPT]\n"
    "  interface   print the classes, properties and methods the plugin registers\n"
    "  tour        run a short session that calls members of every group\n"
    "  all         both (the default)\n"
    "  repl        type calls and see what they do to the bytes; help lists the members\n"
    "              (from a pipe, the lines are shown and run as by run -)\n"
    "  run SCRIPT  run a session from a file, each line shown as typed; - reads standard input\n"
    "  --plugin FILE  load FILE instead of the plugin this build made\n"
    "  -h, --help     print this and exit\n"
    "The session language and every member: docs/README.md\n";

// The defaults serve a run without arguments. Later words replace earlier ones, so `tour repl`
// runs only repl, and `script` stays empty unless `run` is given.
struct CommandLine {
  std::string plugin = ZKT_PLUGIN_PATH;
  std::string command = "all";
  std::string script;
};

// Nothing when the arguments say to stop at once, with `status`.
std::optional<CommandLine> ReadCommandLine(int argc, char** argv, int& status) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasNext = i + 1 < argc;
    if (argument == "-h" || argument == "--help") {
      fputs(kUsage, stdout);
      status = 0;
      return std::nullopt;
    }
    // The file after `--plugin` or `run` is taken whatever it looks like: `--plugin repl` names a
    // file called repl. As the last word, either option has no file, falls to the final branch and
    // ends with status 2.
    if (argument == "--plugin" && hasNext) {
      line.plugin = argv[++i];
    } else if (argument == "interface" || argument == "tour" || argument == "all" ||
               argument == "repl") {
      line.command = argument;
    } else if (argument == "run" && hasNext) {
      line.command = argument;
      line.script = argv[++i];
    } else {
      // The joined strings are temporaries that live until the whole fprintf call ends, so their
      // c_str() pointers stay valid while it prints.
      fprintf(stderr, "zkt-host: %s\n%s",
              argument == "--plugin" || argument == "run"
                  ? (argument + " needs a file").c_str()
                  : ("unknown argument " + argument).c_str(),
              kUsage);
      status = 2;
      return std::nullopt;
    }
  }
  return line;
}

// Each line as typed, after "> ", then what it shows. 0 when no line was
// refused or faulted.
int RunScript(session::Session& session, FILE* script) {
  // getline allocates this buffer and enlarges it as needed, reusing it for each line, so one free
  // after the loop is enough.
  char* text = nullptr;
  size_t capacity = 0;
  for (ssize_t length; (length = getline(&text, &capacity, script)) >= 0;) {
    // Built from the length getline returned, since a line may hold NUL bytes that would end a C
    // string early.
    std::string line(text, static_cast<size_t>(length));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Written whole, NUL bytes and all.
    const std::string echo = line.empty() ? "\n" : "> " + line + "\n";
    fwrite(echo.data(), 1, echo.size(), stdout);
    // When Run returns false the remaining lines are left unread, and the status still counts the
    // failures so far.
    if (!session.Run(line)) break;
  }
  free(text);
  return session.Failures() == 0 ? 0 : 1;
}

int RunFile(session::Session& session, const std::string& path) {
  if (path == "-") return RunScript(session, stdin);
  FILE* script = fopen(path.c_str(), "r");
  if (script == nullptr) {
    fprintf(stderr, "zkt-host: cannot read the script %s: %s\n", path.c_str(), strerror(errno));
    return 2;
  }
  // An empty reason means the file can be run. With a reason the status is 2, and both cases reach
  // the fclose below.
  const std::string whyNot = WhyNoScript(script);
  if (!whyNot.empty()) fprintf(stderr, "zkt-host: %s: %s\n", path.c_str(), whyNot.c_str());
  const int status = whyNot.empty() ? RunScript(session, script) : 2;
  fclose(script);
  return status;
}

int RunTour(session::Session& session) {
  // Opening the built-in text as a stream lets the tour use the same loop as a script file. The
  // stream is read-only, so the const_cast leads to no write.
  FILE* tour = fmemopen(const_cast<char*>(kTour), strlen(kTour), "r");
  const int status = RunScript(session, tour);
  fclose(tour);
  return status;
}

// Typed lines, or, from a pipe or a file, lines run as a script is.
int Repl(session::Session& session, const std::string& plugin) {
  // The lambda refers to the session, so the words it returns reflect the session's state at the
  // time of the call.
  session::LineInput input([&session] { return session.Words(); });
  if (!input.IsInteractive()) return RunScript(session, stdin);
  printf(
      "A session over %s. help lists the members; Ctrl-C drops a line or stops a call; "
      "quit or Ctrl-D ends.\n",
      plugin.c_str());
  for (;;) {
    const session::Typed typed = input.Read("> ");
    if (typed.kind == session::Typed::Kind::End) {
      putchar('\n');  // the shell's prompt starts a line of its own
      break;
    }
    // A result that is neither End nor Line runs nothing and brings up the prompt again.
    if (typed.kind == session::Typed::Kind::Line && !session.Run(typed.line)) break;
  }
  // Refused lines do not affect the status of a typed session, whereas RunScript would return 1
  // for them.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<CommandLine> line = ReadCommandLine(argc, argv, status);
  if (!line) return status;
  session::InstallLastResortFaultHandler();

  try {
    // The checked path can differ from the given one: `a.so` becomes `./a.so`, and a bundle
    // directory becomes the executable inside it. A refusal is thrown and ends in the catch below
    // with status 1.
    const std::string plugin = CheckedPluginPath(line->plugin);
    auto session = std::make_unique<session::Session>(plugin);
    if (line->command == "interface" || line->command == "all") {
      printf("Plugin %s, the %s, registers:\n\n", plugin.c_str(),
             std::string(session->CurrentHost().PluginFormat()).c_str());
      DescribeInterface(session->CurrentHost());
    }
    if (line->command == "all") printf("\n");
    // These tests are separate rather than an else chain because `all` must pass through both the
    // interface and the tour.
    if (line->command == "tour" || line->command == "all") status = RunTour(*session);
    if (line->command == "repl") status = Repl(*session, plugin);
    if (line->command == "run") status = RunFile(*session, line->script);
  } catch (const std::exception& error) {
    fprintf(stderr, "zkt-host: %s\n", error.what());
    return 1;
  }
  return status;
}

#include "session/trial.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZKT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZKT_UNDER_ASAN 1
#endif
#endif

namespace session {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const char* description = sigdescr_np(signal);
  return std::string("SIG") + (abbreviation != nullptr ? abbreviation : "?") + " (" +
         (description != nullptr ? description : "unknown signal") + ")";
}

// The child: the default action for every fault, so that it ends by the
// signal itself (a sanitizer's handler would turn it into an exit status),
// and no core file.
[[noreturn]] void RunChild(int errorPipe, const std::function<void()>& work,
                           const sigset_t& unblocked) {
  for (int signal : kFaultSignals) ::signal(signal, SIG_DFL);
  // An interrupt typed since the fork has waited, blocked, and ends the child now.
  ::signal(SIGINT, SIG_DFL);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  dup2(errorPipe, STDERR_FILENO);
  close(errorPipe);
  try {
    work();
  } catch (...) {
    // The real call throws the same, and the session reports it then.
  }
  _exit(0);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// The line after "SUMMARY: " in a sanitizer's report, or empty.
std::string SanitizerSummary(const std::string& report) {
  const size_t at = report.find("SUMMARY: ");
  if (at == std::string::npos) return "";
  const size_t start = at + strlen("SUMMARY: ");
  return report.substr(start, report.find('\n', start) - start);
}

// Whether the terminal echoes a typed interrupt as ^C, where its cursor
// stands: a line said after it then begins with the end of that one.
bool TerminalEchoesInterrupt() {
  termios mode{};
  return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) != 0 &&
         (mode.c_lflag & ECHOCTL) != 0;
}

// The line that answers an interrupt typed during a call made for real,
// chosen before the call, written once by the handler.
constexpr char kPastStopping[] =
    "\nthe call can no longer be stopped: it came through its trial run and is being made; it runs "
    "to its end\n";
const char* gPastStoppingLine = kPastStopping;
size_t gPastStoppingLength = sizeof kPastStopping - 1;
volatile sig_atomic_t gInterruptsPastStopping = 0;

// Async-signal-safe: one write of a fixed line.
void SayPastStopping(int) {
  const sig_atomic_t before = gInterruptsPastStopping;
  gInterruptsPastStopping = before + 1;
  if (before != 0) return;
  [[maybe_unused]] const ssize_t written =
      write(STDOUT_FILENO, gPastStoppingLine, gPastStoppingLength);
}

// An interrupt's action, set for as long as it lives, the one before restored.
class InterruptAction {
 public:
  explicit InterruptAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptAction() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptAction(const InterruptAction&) = delete;
  InterruptAction& operator=(const InterruptAction&) = delete;

 private:
  struct sigaction previous_ {};
};

#ifndef ZKT_UNDER_ASAN
// Async-signal-safe: one write of a fixed line.
void ReportFaultAndExit(int) {
  static const char kLine[] = "zkt-host: a fault outside a trial run; the session ends\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(70);
}
#endif

}  // namespace

Trial RunTrial(const std::function<void()>& work) {
  fflush(nullptr);
  int errorPipe[2];
  if (pipe(errorPipe) != 0)
    return {Trial::Ending::Faulted, "no pipe for the trial run: " + std::string(strerror(errno))};
  // An interrupt typed during the call stops the child alone. It is blocked
  // across the fork, so that the child cannot be born ignoring it, then
  // ignored by the parent until the child is done.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t unblocked;
  sigprocmask(SIG_BLOCK, &interrupt, &unblocked);
  const pid_t child = fork();
  if (child == 0) {
    close(errorPipe[0]);
    RunChild(errorPipe[1], work, unblocked);
  }
  const InterruptAction ignored(SIG_IGN);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  close(errorPipe[1]);
  Trial trial{Trial::Ending::CameBack, ""};
  if (child < 0) {
    trial = {Trial::Ending::Faulted,
             "no process for the trial run: " + std::string(strerror(errno))};
  } else {
    const std::string report = ReadAll(errorPipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      trial = {Trial::Ending::Stopped, ""};
      if (TerminalEchoesInterrupt()) fputs("\n", stdout);
    } else if (WIFSIGNALED(status)) {
      trial = {Trial::Ending::Faulted, SignalName(WTERMSIG(status))};
    } else if (WEXITSTATUS(status) != 0) {
      const std::string summary = SanitizerSummary(report);
      trial = {Trial::Ending::Faulted,
               !summary.empty() ? summary : "exit status " + std::to_string(WEXITSTATUS(status))};
    }
  }
  close(errorPipe[0]);
  return trial;
}

void RunPastStopping(const std::function<void()>& work) {
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
    work();
    return;
  }
  const bool echoed = TerminalEchoesInterrupt();
  // Without the echo, the line needs no end of another before it.
  gPastStoppingLine = echoed ? kPastStopping : kPastStopping + 1;
  gPastStoppingLength = strlen(gPastStoppingLine);
  gInterruptsPastStopping = 0;
  {
    const InterruptAction answered(SayPastStopping);
    work();
  }
  // The ^C of the interrupts after the answer began a line of their own.
  if (echoed && gInterruptsPastStopping > 1) fputs("\n", stdout);
}

void InstallLastResortFaultHandler() {
#ifndef ZKT_UNDER_ASAN
  for (int signal : kFaultSignals) ::signal(signal, ReportFaultAndExit);
#endif
}

}  // namespace session

#include "session/trial.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
[[noreturn]] void RunChild(int errorPipe, const std::function<void()>& work, const sigset_t& unblocked) {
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

#ifndef ZKT_UNDER_ASAN
// Async-signal-safe: one write of a fixed line.
void ReportFaultAndExit(int) {
  static const char kLine[] = "zkt-host: a fault outside a trial run; the session ends\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(70);
}
#endif

}  // namespace

std::optional<std::string> FaultOfTrialRun(const std::function<void()>& work) {
  fflush(nullptr);
  int errorPipe[2];
  if (pipe(errorPipe) != 0) return "no pipe for the trial run: " + std::string(strerror(errno));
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
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGINT, &ignore, &previous);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  close(errorPipe[1]);
  std::optional<std::string> fault;
  if (child < 0) {
    fault = "no process for the trial run: " + std::string(strerror(errno));
  } else {
    const std::string report = ReadAll(errorPipe[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      fault = WTERMSIG(status) == SIGINT ? "interrupted" : SignalName(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      const std::string summary = SanitizerSummary(report);
      fault = !summary.empty() ? summary : "exit status " + std::to_string(WEXITSTATUS(status));
    }
  }
  close(errorPipe[0]);
  sigaction(SIGINT, &previous, nullptr);
  return fault;
}

void InstallLastResortFaultHandler() {
#ifndef ZKT_UNDER_ASAN
  for (int signal : kFaultSignals) ::signal(signal, ReportFaultAndExit);
#endif
}

}  // namespace session

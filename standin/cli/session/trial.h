// A call into the plugin can fault: the raw-memory members trust the
// addresses they are given, and an open-ended block trusts its ranges. Each
// call is therefore run first in a forked copy of the process, which shares
// nothing with the session afterwards. When the copy comes back normally,
// the call is safe to make for real (the plugin's work depends on nothing
// but the memory the copy started with); when it faults, the session says
// so and goes on, its memory untouched.
#pragma once

#include <functional>
#include <string>

namespace session {

// How a trial run ended.
struct Trial {
  enum class Ending { CameBack, Stopped, Faulted };
  Ending ending;
  // Faulted: the signal that ended the child, or the summary line of the
  // sanitizer report it wrote.
  std::string fault;
};

// Runs `work` in a forked child and waits for it: it came back normally, an
// interrupt typed meanwhile stopped it, or it faulted.
Trial RunTrial(const std::function<void()>& work);

// Runs `work`, a call made for real once its trial came back: nothing may
// cut it short, so the first interrupt typed while it runs is answered with
// a line that says so, and the others pass unanswered. Where an interrupt
// ends the program (its default action), it still does.
void RunPastStopping(const std::function<void()>& work);

// For a fault outside a trial run: prints one line and ends the process
// instead of dying silently. Not installed under AddressSanitizer, whose own
// report says more.
void InstallLastResortFaultHandler();

}  // namespace session

// A call into the plugin can fault: the raw-memory members trust the
// addresses they are given, and an open-ended block trusts its ranges. Each
// call is therefore run first in a forked copy of the process, which shares
// nothing with the session afterwards. When the copy comes back normally,
// the call is safe to make for real (the plugin's work depends on nothing
// but the memory the copy started with); when it faults, the session says
// so and goes on, its memory untouched.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace session {

// Runs `work` in a forked child and waits for it. Nothing: the child came
// back normally. Otherwise why it did not: the signal that ended it, or the
// summary line of the sanitizer report it wrote.
std::optional<std::string> FaultOfTrialRun(const std::function<void()>& work);

// For a fault outside a trial run: prints one line and ends the process
// instead of dying silently. Not installed under AddressSanitizer, whose own
// report says more.
void InstallLastResortFaultHandler();

}  // namespace session

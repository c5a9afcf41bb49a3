// What stops a statement: each is reported in one line and the session goes on,
// except after a FatalError.
#pragma once

#include <stdexcept>
#include <string>

namespace session {

// A statement refused before any call: a wrong name, arity or type.
struct SessionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A call that faulted in its trial run; nothing was changed.
struct CallFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A call an interrupt stopped in its trial run; nothing was changed.
struct CallStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The session cannot go on.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace session

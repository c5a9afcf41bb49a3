// A member's entry in the manual, as help shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace session {

// The prose of the manual's section on `member` (what it does, what it
// refuses and what it gives then), followed by that of its page's opening,
// which states the rules every member of the page shares. Plain text: the
// examples, the declarations (help shows them from the records) and the
// marks of emphasis and code are left out. Empty when no section names it.
std::vector<std::string> ManualEntry(std::string_view member);

}  // namespace session

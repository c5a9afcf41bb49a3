// A member's entry in the manual, as help shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace session {

// The prose of the manual's section on `member` (what it does, what it
// refuses and what it gives then), led by the section's heading when it
// speaks of other members too, and followed by that of its page's opening,
// which states the rules every member of the page shares. Plain text filled
// to the manual's width: code in quotes, a link as its text and its target,
// list items under their markers, tables in columns; the examples and the
// declarations (help shows them from the records) are left out. Empty when
// no section names it.
std::vector<std::string> ManualEntry(std::string_view member);

}  // namespace session

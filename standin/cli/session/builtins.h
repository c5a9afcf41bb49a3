// The session's own words besides the plugin's members: the values it
// makes and the commands it runs, with the usage help shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace session {

struct SessionWord {
  const char* name;
  const char* usage;
  const char* meaning;
  bool isCall;  // made with arguments, as OpenEnded(16)
};

const std::vector<SessionWord>& SessionWords();
// A session call such as OpenEnded, in any case.
bool IsBuiltin(std::string_view name);
// Its usage, as help shows it.
std::string BuiltinUsage(std::string_view name);

}  // namespace session

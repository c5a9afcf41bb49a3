#include "script_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "session/characters.h"

namespace {

// How many bytes of a script are looked at: enough to tell a program or an
// image from text, read before the script runs. The bytes of a character
// that begins among them are read too, up to three past them.
constexpr size_t kBytesChecked = 4096;
constexpr size_t kLongestCharacter = 4;

// The first zero byte or byte that starts no UTF-8 character among the first
// `checked` of `bytes`, named; empty when there is none.
std::string WhyNoText(std::string_view bytes, size_t checked) {
  for (size_t at = 0, length = 0; at < checked; at += length) {
    if (bytes[at] == 0) return "byte " + std::to_string(at) + " is a zero byte";
    length = session::FirstCharacter(bytes.substr(at)).length;
    if (length == 0) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[at]));
      return "byte " + std::to_string(at) + " (" + hex + ") starts no UTF-8 character";
    }
  }
  return "";
}

}  // namespace

std::string WhyNoScript(FILE* script) {
  struct stat status;
  if (fstat(fileno(script), &status) != 0) return strerror(errno);
  if (S_ISDIR(status.st_mode)) return "a directory, not a script";
  if (!S_ISREG(status.st_mode)) return "";
  char start[kBytesChecked + kLongestCharacter - 1];
  const ssize_t got = pread(fileno(script), start, sizeof start, 0);
  if (got < 0) return strerror(errno);
  const size_t size = static_cast<size_t>(got);
  const std::string why = WhyNoText({start, size}, size < kBytesChecked ? size : kBytesChecked);
  return why.empty() ? "" : "not a script: " + why + "; a script is UTF-8 text";
}

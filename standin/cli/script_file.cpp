#include "script_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many bytes of a script are looked at: enough to tell a program or an
// image from text, read before the script runs.
constexpr size_t kBytesChecked = 4096;

// A UTF-8 character's first byte: how many bytes the character holds, and
// the range its second byte must lie in, which rules out overlong forms,
// surrogates and code points past U+10FFFF. A length of 0 for a byte no
// character starts with.
struct Utf8Lead {
  size_t length;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

Utf8Lead ReadLead(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead < 0xC2) return {0};
  if (lead < 0xE0) return {2};
  if (lead == 0xE0) return {3, 0xA0};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3};
  if (lead == 0xF0) return {4, 0x90};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead < 0xF4) return {4};
  return {0};
}

// Whether the character at `at` is whole and well formed as far as `size`
// goes: one cut by the end of what was read is taken to go on past it.
bool StartsUtf8Character(const unsigned char* bytes, size_t size, size_t at, size_t& length) {
  const Utf8Lead lead = ReadLead(bytes[at]);
  length = lead.length;
  if (length == 0) return false;
  for (size_t i = 1; i < length && at + i < size; ++i) {
    const unsigned char low = i == 1 ? lead.secondLow : 0x80;
    const unsigned char high = i == 1 ? lead.secondHigh : 0xBF;
    if (bytes[at + i] < low || bytes[at + i] > high) return false;
  }
  return true;
}

// The first zero byte or byte that starts no UTF-8 character, named; empty
// when there is none.
std::string WhyNoText(const unsigned char* bytes, size_t size) {
  for (size_t at = 0, length = 0; at < size; at += length) {
    if (bytes[at] == 0) return "byte " + std::to_string(at) + " is a zero byte";
    if (!StartsUtf8Character(bytes, size, at, length)) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02X", bytes[at]);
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
  unsigned char start[kBytesChecked];
  const ssize_t got = pread(fileno(script), start, sizeof start, 0);
  if (got < 0) return strerror(errno);
  const std::string why = WhyNoText(start, static_cast<size_t>(got));
  return why.empty() ? "" : "not a script: " + why + "; a script is UTF-8 text";
}

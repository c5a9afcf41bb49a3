// What the fuzz targets of the Mach-O readers hold every reading of an
// untrusted file to, beyond what the sanitizers see: the parts a reader hands
// out lie in the file, the indices it hands out name what it has, and a file
// it refuses is refused with one line. A broken rule aborts, as a fault
// does, so that libFuzzer keeps the input.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <span>
#include <string_view>

namespace macho_reading {

inline void Expect(bool holds, const char* rule) {
  if (holds) return;
  fprintf(stderr, "the reader broke a rule: %s\n", rule);
  abort();
}

// `part` lies within `file`, as every span a reader gives of it must: a
// reader that makes one past its end hands its caller bytes of no file.
inline void ExpectWithin(std::span<const uint8_t> file, std::span<const uint8_t> part,
                         const char* rule) {
  if (part.empty()) return;
  const auto start = reinterpret_cast<uintptr_t>(file.data());
  const auto at = reinterpret_cast<uintptr_t>(part.data());
  Expect(at >= start && at - start <= file.size() && part.size() <= file.size() - (at - start),
         rule);
}

// A refusal is one line of text: not empty, and with no control character
// that a file's own bytes could have put there to end it or forge another.
inline void ExpectOneLine(std::string_view refusal) {
  bool printable = !refusal.empty();
  for (const char c : refusal)
    printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  if (printable) return;
  fprintf(stderr, "the reader refused the file with other than one line of text: \"%.*s\"\n",
          static_cast<int>(refusal.size()), refusal.data());
  abort();
}

}  // namespace macho_reading

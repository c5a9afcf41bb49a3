// zkt-check-linkedit-order FILE: fails, with one line per rule broken, unless
// FILE's __LINKEDIT is in the order and spacing that cctools' checkout()
// holds a bundle linked for dyld to before strip, codesign_allocate or
// install_name_tool will process it (linkedit_order.h); otherwise prints the
// tables it checked, in order, with their offsets.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <optional>
#include <vector>

#include "linkedit_order.h"

namespace {

// The whole file, or nothing with errno saying why.
std::optional<std::vector<uint8_t>> ReadFile(const char* path) {
  FILE* stream = fopen(path, "rb");
  if (stream == nullptr) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, stream)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + count);
  const int readError = ferror(stream) != 0 ? errno : 0;
  fclose(stream);
  if (readError != 0) {
    errno = readError;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zkt-check-linkedit-order FILE\n");
    return 2;
  }
  const char* path = argv[1];
  const std::optional<std::vector<uint8_t>> file = ReadFile(path);
  if (!file) {
    fprintf(stderr, "zkt-check-linkedit-order: %s: %s\n", path, strerror(errno));
    return 1;
  }
  const linkedit_order::Verdict verdict = linkedit_order::Check(*file);
  for (const std::string& rule : verdict.brokenRules)
    fprintf(stderr, "zkt-check-linkedit-order: %s: %s\n", path, rule.c_str());
  if (!verdict.Accepted()) return 1;
  printf("zkt-check-linkedit-order: %s: %s\n", path, verdict.Summary().c_str());
  return 0;
}

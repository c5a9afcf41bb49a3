// Runs a fuzz target over files, as ordinary tests do: each argument is a
// file or a folder of files, and every file is handed to the target once.
// A fault stops the program the way it stops the fuzzer, so a kept input
// that once failed fails here too. A target that runs the kernels first
// reports the vector level they detect (ZKT_REPLAY_VECTOR_LEVEL); a reader of
// files runs none.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef ZKT_REPLAY_VECTOR_LEVEL
#include "support/vector_level.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& argument) {
  if (!std::filesystem::is_directory(argument)) return {argument};
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(argument)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  // A fixed order, so that a failure names the same input every time.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<uint8_t> ContentsOf(const std::filesystem::path& input) {
  std::ifstream file(input, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZKT_REPLAY_VECTOR_LEVEL
  if (!ReportVectorLevel()) return 1;
#endif
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::exists(argv[i])) continue;  // a target may have no reproducers yet
    for (const std::filesystem::path& input : InputsIn(argv[i])) {
      fprintf(stderr, "replaying %s\n", input.c_str());
      const std::vector<uint8_t> bytes = ContentsOf(input);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  printf("replayed %zu inputs without a fault\n", replayed);
  return replayed != 0 ? 0 : 1;
}

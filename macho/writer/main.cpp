// write-bundle OBJECT --export SYMBOL [--library INSTALL_NAME SYMBOL...]... -o OUTPUT
// writes the Mac OS X bundle of OBJECT (macho/bundle_writer.h says how),
// exporting SYMBOL and importing each library's symbols from it, the first
// library given having ordinal 1. The output is executable (0755); nothing
// is written when the object holds something the writer does not handle.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <string>

#include "macho/bundle_writer.h"
#include "macho/image.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: write-bundle OBJECT --export SYMBOL [--library INSTALL_NAME SYMBOL...]... -o "
          "OUTPUT\n");
  return 2;
}

void WriteExecutable(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file || chmod(path, 0755) != 0)
    throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  const char* objectPath = nullptr;
  const char* outputPath = nullptr;
  macho::BundleOptions options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (strcmp(argv[i], "--export") == 0 && hasValue) {
      options.exportedSymbol = argv[++i];
    } else if (strcmp(argv[i], "--library") == 0 && hasValue) {
      options.libraries.push_back({argv[++i], {}});
    } else if (strcmp(argv[i], "-o") == 0 && hasValue) {
      outputPath = argv[++i];
    } else if (argv[i][0] != '-' && objectPath == nullptr && options.libraries.empty()) {
      objectPath = argv[i];
    } else if (argv[i][0] != '-' && !options.libraries.empty()) {
      options.libraries.back().symbols.push_back(argv[i]);
    } else {
      return Usage();
    }
  }
  if (objectPath == nullptr || outputPath == nullptr || options.exportedSymbol.empty())
    return Usage();
  try {
    WriteExecutable(outputPath, macho::WriteBundle(macho::ReadFile(objectPath), options));
  } catch (const std::exception& error) {
    fprintf(stderr, "write-bundle: %s: %s\n", objectPath, error.what());
    return 1;
  }
  return 0;
}

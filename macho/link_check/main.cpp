// zkt-link-check OBJECT IMAGE: fails, naming each place, unless the linked
// IMAGE refers to everything OBJECT referred to (macho/link_check.h says
// how); otherwise prints how many references it verified, by kind. A file
// it cannot read is refused in one line that names it.
#include <stdio.h>

#include <exception>

#include "macho/link_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zkt-link-check OBJECT IMAGE\n");
    return 2;
  }
  const char* reading = argv[1];
  try {
    const std::vector<uint8_t> objectFile = macho::ReadFile(argv[1]);
    const macho::check::Object object(objectFile);
    reading = argv[2];
    const std::vector<uint8_t> imageFile = macho::ReadFile(argv[2]);
    const macho::Image image(imageFile);
    const macho::LinkCheck check = macho::CheckLink(object, image);
    for (const std::string& fault : check.faults)
      fprintf(stderr, "zkt-link-check: %s: %s\n", argv[2], fault.c_str());
    if (!check.faults.empty()) {
      fprintf(stderr, "zkt-link-check: %s does not refer to what %s does: %zu faults\n", argv[2],
              argv[1], check.faults.size());
      return 1;
    }
    printf("zkt-link-check: %s: %s\n", argv[2], check.Summary().c_str());
  } catch (const std::exception& error) {
    fprintf(stderr, "zkt-link-check: %s: %s\n", reading, error.what());
    return 1;
  }
  return 0;
}

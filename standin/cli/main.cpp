// zkt-host: loads the plugin in the stand-in host, prints the interface it
// registers, and demonstrates its members on blocks shown as hex.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "demo.h"
#include "describe.h"

namespace demo {

void ShowBlock(standin::Host& host, const std::string& expression, standin::Value result) {
  standin::ObjectRef block = result.AsObject();
  if (block == nullptr) {
    printf("  %-44s -> nil\n", expression.c_str());
    return;
  }
  printf("  %-44s -> %s\n", expression.c_str(), standin::Hex(host.BytesOf(block)).c_str());
  host.Release(block);
}

void ShowBytes(const std::string& label, standin::Host& host, standin::ObjectRef block) {
  printf("  %-44s    %s\n", label.c_str(), standin::Hex(host.BytesOf(block)).c_str());
}

}  // namespace demo

namespace {

int Usage() {
  fprintf(stderr,
          "usage: zkt-host [--plugin FILE] [interface | demo | all]\n"
          "  interface  print the classes, properties and methods the plugin registers\n"
          "  demo       call the plugin's members on sample blocks\n"
          "  all        both (the default)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin = ZKT_PLUGIN_PATH;
  std::string what = "all";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      plugin = argv[++i];
    } else if (strcmp(argv[i], "interface") == 0 || strcmp(argv[i], "demo") == 0 ||
               strcmp(argv[i], "all") == 0) {
      what = argv[i];
    } else {
      return Usage();
    }
  }

  try {
    standin::Host host;
    host.Load(plugin);
    printf("Loaded the %s %s\n", std::string(host.PluginFormat()).c_str(), plugin.c_str());
    if (what != "demo") {
      printf("Plugin %s registers:\n\n", plugin.c_str());
      DescribeInterface(host);
    }
    if (what != "interface") {
      printf("\nDemonstration\n");
      demo::Slicing(host);
      demo::Transforms(host);
      demo::Copying(host);
      demo::Searching(host);
      demo::Fields(host);
      demo::TextFields(host);
      demo::Buffer(host);
    }
    if (!host.Misuse().empty()) {
      for (const std::string& line : host.Misuse()) fprintf(stderr, "misuse: %s\n", line.c_str());
      return 1;
    }
  } catch (const std::exception& error) {
    fprintf(stderr, "zkt-host: %s\n", error.what());
    return 1;
  }
  return 0;
}

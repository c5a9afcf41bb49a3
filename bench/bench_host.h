// One stand-in host with the plugin loaded, shared by every benchmark of the run.
#pragma once

#include "standin/host.h"

inline standin::Host& BenchHost() {
  static standin::Host* host = [] {
    auto* loaded = new standin::Host();
    loaded->Load(ZKT_PLUGIN_PATH);
    return loaded;
  }();
  return *host;
}

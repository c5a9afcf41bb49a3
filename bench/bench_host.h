// One stand-in host with the plugin loaded, shared by every benchmark of the run.
#pragma once

#include "standin/host.h"

inline standin::Host& BenchHost() {
  static standin::Host* host = [] {
    standin::HostOptions options;
    options.guardPages = false;
    auto* loaded = new standin::Host(options);
    loaded->Load(ZKT_PLUGIN_PATH);
    return loaded;
  }();
  return *host;
}

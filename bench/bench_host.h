// The stand-in hosts the benchmarks load the plugin into, one of each kind,
// shared by every benchmark of the run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "standin/host.h"

enum class HostKind {
  // The stand-in as the tests use it: every service counted, checked and
  // able to fail.
  Full,
  // Services as plain functions with no counting (HostOptions::leanServices),
  // as cheap as a real host's: the shortest calls measure the plugin there.
  Lean,
};

// Each kind loads a copy of the plugin of its own: one loaded file keeps
// the services of the host that loaded it.
inline standin::Host& BenchHost(HostKind kind = HostKind::Full) {
  const auto load = [](bool lean) {
    standin::HostOptions options;
    options.guardPages = false;
    options.leanServices = lean;
    std::string path = ZKT_PLUGIN_PATH;
    if (lean) {
      const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                         ("zkt_bench_lean." + std::to_string(getpid()) + ".so");
      std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
      path = copy;
    }
    auto* loaded = new standin::Host(options);
    loaded->Load(path);
    if (lean) std::filesystem::remove(path);
    return loaded;
  };
  static standin::Host* full = load(false);
  static standin::Host* lean = load(true);
  standin::Host* host = kind == HostKind::Lean ? lean : full;
  host->MakeCurrent();
  return *host;
}

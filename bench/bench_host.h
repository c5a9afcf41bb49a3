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
  // The lean host again, with the Mac OS X bundle loaded in place of the
  // ELF plugin.
  LeanBundle,
};

// How many kinds there are: LeanBundle is the last.
inline constexpr int kHostKinds = static_cast<int>(HostKind::LeanBundle) + 1;

// What a benchmark's name starts with on each kind.
inline std::string HostLabel(HostKind kind) {
  switch (kind) {
    case HostKind::Full:
      return "";
    case HostKind::Lean:
      return "lean host/";
    case HostKind::LeanBundle:
      return "lean host, bundle/";
  }
  return "";
}

// The file a host of `kind` loads. Each kind loads a copy of the plugin of
// its own, as one loaded file keeps the services of the host that loaded
// it: dlopen() loads a file once, so the lean host's ELF plugin is a copy,
// removed once loaded, while the bundle is mapped afresh by every load.
inline std::string PluginFileFor(HostKind kind) {
  if (kind == HostKind::LeanBundle) return ZKT_BUNDLE_PATH;
  if (kind == HostKind::Full) return ZKT_PLUGIN_PATH;
  const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                     ("zkt_bench_lean." + std::to_string(getpid()) + ".so");
  std::filesystem::copy_file(ZKT_PLUGIN_PATH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// The host of `kind`, loaded on first use, made current.
inline standin::Host& BenchHost(HostKind kind = HostKind::Full) {
  static standin::Host* loaded[kHostKinds] = {};
  standin::Host*& host = loaded[static_cast<int>(kind)];
  if (host == nullptr) {
    standin::HostOptions options;
    options.guardPages = false;
    options.leanServices = kind != HostKind::Full;
    host = new standin::Host(options);
    const std::string file = PluginFileFor(kind);
    host->Load(file);
    if (kind == HostKind::Lean) std::filesystem::remove(file);
  }
  host->MakeCurrent();
  return *host;
}

// A kernel family's table of versions, and the pointer a kernel is called
// through.
//
// Each kernel with more than one version lists them in a constexpr table of
// {name, level, function} rows, the plain version first and then the others
// by the vector level they need, each one the fastest where it runs. The
// plugin calls the kernel through a pointer chosen from that table once; the
// tests, the benchmarks and the kernel fuzzer run the same rows.
#pragma once

#include "kernels/cpu.h"
#include "platform/libc.h"

namespace kernels {

template <typename Function>
struct Version {
  const char* name;
  VectorLevel level;
  Function* function;
};

// Whether the rows go from the plain version up: a later row needs at least
// the level of the one before, so the last row a processor runs is its best.
template <typename Function, size_t kCount>
constexpr bool RisesByLevel(const Version<Function> (&versions)[kCount]) {
  for (size_t i = 1; i < kCount; ++i) {
    if (versions[i].level < versions[i - 1].level) return false;
  }
  return true;
}

// How many rows, from the first, this processor runs: the rows rise by
// level, so they are the first ones. Counted rather than searched for, so
// that no branch depends on the processor: every machine runs the same way.
template <typename Function, size_t kCount>
size_t RunnableCount(const Version<Function> (&versions)[kCount]) {
  const VectorLevel here = CpuVectorLevel();
  size_t runnable = 0;
  for (const Version<Function>& version : versions) {
    runnable += static_cast<size_t>(version.level <= here);
  }
  return runnable;
}

// The last row this processor runs.
template <typename Function, size_t kCount>
Function* Fastest(const Version<Function> (&versions)[kCount]) {
  static_assert(kCount >= 2, "a kernel with one version needs no table");
  return versions[RunnableCount(versions) - 1].function;
}

// The rows this processor runs, which the tests, the benchmarks and the
// fuzzer run each of, the plain one first.
template <typename Function>
struct Versions {
  const Version<Function>* first;
  size_t count;

  const Version<Function>* begin() const { return first; }
  const Version<Function>* end() const { return first + count; }
  size_t size() const { return count; }
  const Version<Function>& operator[](size_t i) const { return first[i]; }
};

template <typename Function, size_t kCount>
Versions<Function> Runnable(const Version<Function> (&versions)[kCount]) {
  return {versions, RunnableCount(versions)};
}

// The pointer a kernel is called through. Two threads that make their first
// call at once both store to it while others may load it, and a plain store
// that races a load is undefined in C++ even when every store is of the same
// value; so it is read and written with relaxed atomic loads and stores, each
// one plain move on x86. Relaxed order is enough: each store is of the one
// version this processor runs, and a call that still loads ChooseAndRun
// chooses again. The builtins stand in for std::atomic, as <atomic> is not
// among the compiler's own headers, which are all the bundle is compiled with.
template <typename Function>
class KernelPointer {
 public:
  constexpr explicit KernelPointer(Function* initial) : function_(initial) {}

  Function* Load() const { return __atomic_load_n(&function_, __ATOMIC_RELAXED); }
  void Store(Function* function) { __atomic_store_n(&function_, function, __ATOMIC_RELAXED); }

 private:
  Function* function_;
};

template <typename Function>
struct Dispatch;

// A kernel's pointer starts at ChooseAndRun<table, pointer>: the first call
// sets the pointer to the table's fastest version here and runs it, and every
// later call goes straight to that version. Nothing runs at load, and two
// threads that both make the first call choose the same.
template <typename Result, typename... Arguments>
struct Dispatch<Result(Arguments...)> {
  using Pointer = Result (*)(Arguments...);

  template <const auto& kVersions, KernelPointer<Result(Arguments...)>& chosen>
  static Result ChooseAndRun(Arguments... arguments) {
    static_assert(RisesByLevel(kVersions));
    const Pointer fastest = Fastest(kVersions);
    chosen.Store(fastest);
    return fastest(arguments...);
  }
};

}  // namespace kernels

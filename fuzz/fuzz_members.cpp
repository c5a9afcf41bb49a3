// Holds every member of the plugin to the reference model (tests/model).
// Each input names a host configuration, a scene of blocks, raw memory,
// handles, Strings, FolderItems and MemoryBlockZKT instances, and a run of
// calls. Each call is given to the model first, over a copy of the scene's
// memory at its real addresses; a call that would touch memory the scene does
// not own is not made. Otherwise the plugin is called as the host calls it,
// and the two must agree on the result, on every byte of every region, on
// the objects made, tagged and released and the records filled, and on every
// object's reference count. A difference ends the run with a report.
//
// A host configuration fixed at start (version, missing services, a failing
// NewPtr) gets a copy of the plugin of its own, loaded once, so that no
// service address the plugin keeps outlives the configuration it was found in.
//
// members/ holds the parts: configuration (the hosts and their plugins),
// scene (the objects and memory of one input, and the host's answers for
// the model), calls (drawing and making one call) and comparison.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "members/calls.h"
#include "members/configuration.h"
#include "members/scene.h"

namespace {

using namespace fuzz_members;

[[noreturn]] void Report(const Configuration& configuration, const Scene* scene,
                         const std::string& what) {
  fprintf(stderr, "\nfuzz_members: the plugin and the model differ\n  host: %s\n  %s\n",
          configuration.Describe().c_str(), what.c_str());
  if (scene != nullptr) {
    fprintf(stderr, "  the scene's objects, as the model holds them after the call:\n%s",
            scene->DescribeObjects().c_str());
  }
  abort();
}

}  // namespace

// Under AddressSanitizer an allocation that cannot be had returns null, as
// the C library's does, so that the plugin's Create sees it fail; and freed
// memory is held back from reuse up to 16 MiB, which keeps the resident size
// of a fuzzing run near 200 MiB.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Configuration configuration = DecodeConfiguration(input);
  LoadedPlugin* plugin;
  try {
    plugin = &PluginFor(configuration);
  } catch (const Mismatch& mismatch) {
    Report(configuration, nullptr, mismatch.what);
  }
  Scene scene(*plugin, configuration, input);
  Oracle oracle(scene);
  try {
    scene.Build();
    for (int calls = 0; calls < 16 && input.remaining_bytes() > 0; ++calls) {
      MakeOneCall(scene, oracle);
    }
    scene.Finish([&](ObjectId instance) {
      CallRun destruction(scene, oracle, Member::Destructor, instance, {});
      try {
        destruction.Run();
      } catch (const Mismatch& mismatch) {
        throw Mismatch{destruction.Describe() + ": " + mismatch.what};
      }
    });
  } catch (const Mismatch& mismatch) {
    Report(configuration, &scene, mismatch.what);
  }
  return 0;
}

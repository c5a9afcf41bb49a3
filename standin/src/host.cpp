// A Host's parts wired together, its lifetime, and which Host the services reach.
#include "standin/host.h"

#include <stdexcept>

#include "services.h"

namespace standin {

namespace {

Host* gCurrent = nullptr;

}  // namespace

Host::Host(HostOptions options)
    : services_(options.version, std::move(options.missingServices), options.leanServices),
      plugin_(services_, options.instanceDataOffset),
      objects_(options.guardPages,
               [this](std::string what) { services_.ReportMisuse(std::move(what)); }),
      calls_(plugin_, objects_) {
  gCurrent = this;
}

Host::~Host() {
  // The destructors of instances are the plugin's, and reach the services
  // while the plugin is still loaded.
  gCurrent = this;
  objects_.DestroyAll();
  gCurrent = nullptr;
}

Host& Host::Current() {
  if (gCurrent == nullptr) throw std::logic_error("no stand-in Host is current");
  return *gCurrent;
}

void Host::MakeCurrent() { gCurrent = this; }

void* Host::ServiceAddress(const std::string& name) {
  MakeCurrent();
  return HandedOutService(name.c_str());
}

}  // namespace standin

// The resolver a plugin is given (ServiceTable::Handlers, services.cpp).
#pragma once

namespace standin {

// The address of the current Host's service `name`, or null.
void* ResolveService(const char* name);
// What ResolveService hands the plugin for `name`, with no query counted.
void* HandedOutService(const char* name);

}  // namespace standin

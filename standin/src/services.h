// The resolver a plugin is given (ServiceTable::Handlers, services.cpp).
#pragma once

namespace standin {

// The address of the current Host's service `name`, or null.
void* ResolveService(const char* name);

}  // namespace standin

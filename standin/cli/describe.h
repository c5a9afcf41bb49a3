#pragma once

#include "standin/host.h"

// Prints each registered class with its properties and methods, then the global methods.
void DescribeInterface(const standin::Host& host);

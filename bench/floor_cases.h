// The goal table's rows of small calls held to their floors, in the Linux
// plugin and in the Mac OS X bundle, made by floor_cases.cpp.
#pragma once

#include "goal_table.h"

void AddFloorRows(Table& table);

// The goal table's rows, made by goal_cases.cpp; goal_main.cpp runs their
// rounds and prints them.
#pragma once

#include "goal_table.h"

// Registers every member and baseline with Google Benchmark, kRounds times
// over, size by size, and gives the rows that compare them.
Table RegisterTable();

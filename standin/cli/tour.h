// The tour `zkt-host tour` runs: docs/tour.zkt, built into the program.
#pragma once

extern const char* const kTour;

#pragma once

// The in-memory race builders are shared with the benchmarks, so they live in fixtures/.
#include "fixtures/racebuilder.h"

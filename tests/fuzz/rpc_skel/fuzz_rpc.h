#pragma once

#include <cstdint>

#include "orva_api.h"

// Answer of every fake for the current input.
extern uint8_t g_fuzz_answer;
// The framework object behind the id that the fuzz inputs may name.
OrvaHandle *fuzz_framework();

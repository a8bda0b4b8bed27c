// The commands of druvutil, one module each.
//
// Threads: main thread only.
#pragma once

#include "command.h"

namespace druvutil {

int run_info(Args args);
int run_dump(Args args);
int run_load(Args args);
int run_copy(Args args);
int run_demo(Args args);
int run_verify(Args args);
int run_rebuild(Args args);

// The tunables section of the demo (tunables.cpp).
void show_tunables();

}  // namespace druvutil

/*
 * Reports a numbered error on the error stream and ends the process with _Exit, running no exit
 * handlers or destructors.
 */
#include "rtcore/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace druv::rtcore {

void raise_runtime_error(RuntimeError error, std::string_view context) {
  std::fprintf(stderr, "Run-time error %03d (%.*s)\n", static_cast<int>(error),
               static_cast<int>(context.size()), context.data());
  std::fflush(stderr);
  std::_Exit(static_cast<int>(error) & 0xFF);
}

}  // namespace druv::rtcore

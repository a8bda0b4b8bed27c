/*
 * Holds the single routing state, created on first use and never destroyed.
 */
#include "entry/router_state.h"

namespace druv::entry {

RouterState& router() {
  static RouterState* state = new RouterState;
  return *state;
}

}  // namespace druv::entry

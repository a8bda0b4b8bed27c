// What the run-time releases when one of its callers' threads ends.
#include "rtbase/thread_exit.h"

#include "rtbase/thread_data.h"
#include "rtbase/thread_identity.h"

namespace druv::rtcore {

void release_thread_state() {
  release_thread_data();
  release_thread_identity();
}

}  // namespace druv::rtcore

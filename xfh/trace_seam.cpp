#include "xfh/trace_seam.h"

namespace druv::xfh {

void trace_operation(const Call&, TracePhase) {}

}  // namespace druv::xfh

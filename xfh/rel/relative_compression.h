// The compression dispatcher through which relative files compress the
// records they store and expand the records they read.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "compress/dispatch.h"

namespace druv::xfh::rel {

// The process's dispatcher for relative files (never destroyed).
compress::CompressionDispatcher& relative_compression();

}  // namespace druv::xfh::rel

// Closing every file the routing layer has open: operation 02 01,
// XFH_CLOSE_MVS (only files resolved as mainframe data sets) and
// XFH_CLOSE_MAPPER (then the routing layer is shut down; also the run-unit
// exit procedure at priority 209).
//
// First FA DD (rollback) with an empty FileControl goes to the redirector's
// handler when bound, else the core handler.  Then, from the highest slot
// number down to 1, every slot in use (not free, not reserved by an open in
// progress) gets an empty FileControl with open_mode 0 and the slot's
// handle, and its handler is called with FA 80; the slot is released as
// after a close, whatever the close answered.
//
// XFH_CLOSE_MAPPER before the routing layer's first call only marks it shut
// down; XFH_CLOSE_MVS before the first call does nothing.
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>

namespace druv::entry {

void close_all_files(bool data_sets_only);
void close_mapper();
void close_data_sets();

}  // namespace druv::entry

// The relative organisation (organization 3) as the core handler sees it:
// OPEN, CLOSE and the operations on an open relative file, registered for
// organization value 3 when the library is loaded.
//
// OPEN (relative part): FA 04, FA 05, FA 08 and 00 07 answer 9/161.  The
// common steps open or create the file; the records are of the variable
// layout (a 128-byte header, record headers in the slots) when the
// recording mode is variable or the file compresses its records.  A new
// file of that layout gets its header; an existing one has its header read
// and checked, and the compression routine and record lengths are the
// header's.  The slot geometry, the data buffer (exclusive opens with a
// data_buffer_code only) and the largest record number (max_relative_key,
// 0 for none) are set up, and the file is positioned on slot 1.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "xfh/organisation.h"

namespace druv::xfh::rel {

class RelativeOrganisation final : public Organisation {
 public:
  void open(Call& call) override;
  void close(Call& call) override;
  void operate(Call& call) override;
  FileStatus write_data_buffer(Call& call) override;
};

// The one relative organisation of the process (registered for
// organization 3 when the library is loaded).
RelativeOrganisation& relative_organisation();

}  // namespace druv::xfh::rel

// The line sequential (organization 0) and record sequential
// (organization 1) organisations as the core handler sees them: OPEN,
// CLOSE, the write-out of the buffer, and every other operation on an open
// sequential file, registered for organization values 0 and 1 when the
// library is loaded.
//
// Operations (function classes):
//   1      OPEN: FA 04 as input, FA 05 as output, FA 08 input reversed
//          (fixed record sequential files only, "37" otherwise)
//   3      WRITE; 15 and 25 WRITE BEFORE / AFTER ADVANCING; 23 WRITE with
//          carriage control
//   4      REWRITE; 7 DELETE (variable record sequential only)
//   5      READ NEXT; 6 READ RANDOM (record-address mode only); 17 READ
//          by record address; 18-21 positioned reads; 22 current address
//   10     START (record-address mode only)
//   11, 12 CLOSE; 14 CLOSE REEL/UNIT: "07"
//   13     UNLOCK; 16 release the current record's lock
//   24     tape labels through XFHLABEL
//   128    00 00, 00 01, 00 11, 00 12 positions; 00 0F release the lock
// Anything else answers 9/161.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "xfh/organisation.h"

namespace druv::xfh::seq {

class SequentialOrganisation final : public Organisation {
 public:
  void open(Call& call) override;
  void close(Call& call) override;
  void operate(Call& call) override;
  FileStatus write_data_buffer(Call& call) override;
};

// The one object registered for organization values 0 and 1 (never
// destroyed).  Programs linked against the static library name it so that
// the registration is linked in.
SequentialOrganisation& sequential_organisation();

}  // namespace druv::xfh::seq

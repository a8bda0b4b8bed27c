// One request to the core handler (the body of XFH_FUNC):
//
//   1. Copy in FileControl, switch to the file of the call (file_switch.h),
//      decode the operation.
//   2. FA DC, FA DD and 02 02 go to the change log (locking.h).
//   3. file_format 5 or 6 (but not 00 06): the Btrieve route.
//   4. Otherwise the operation is dispatched:
//      - on an open file the organisation is the file's own (its
//        FileContext), not the FileControl's organization byte, so that a
//        close through an empty FileControl reaches the right code;
//      - organization 0xFF accepts only 00 06; values above 3 answer 9/161;
//      - class 0 answers 9/161;
//      - the core's own operations: DELETE FILE, 00 04, 00 05, 00 06, 00 0C
//        (file_operations.h);
//      - OPEN (class 1 and 00 07) runs the organisation's open, repeated
//        while it meets a locked file and lock_flags_18 bit 0x20 allows
//        (retry budget open_retry: a count, or seconds with other_flags_17
//        bit 0x02; a budget of 0 means no retry); an open that failed gives
//        back what it took;
//      - other operations on a closed file answer "42";
//      - once an operation answered 9/041, every later one but CLOSE and the
//        00 family answers 9/041 until the file is closed;
//      - CLOSE (classes 11, 12, 14) and all other classes go to the
//        organisation.
//   5. The locking module's end of call; copy out (not after the Btrieve
//      route, whose module wrote FileControl itself).  CLOSE variants of
//      class 12 are copied out as CLOSE, 00 07 as OPEN, and an OPEN refused
//      with "41" leaves the record of the open file as it was.
//
// Result: 0 when the file status is of the successful "0x" class, otherwise
// the status in the low 16 bits (first character in the high byte); the
// Btrieve route's result as the module returned it.
//
// Interrupts are not deferred around the operation: the run-time offers no
// interrupt-deferral service.
//
// Threads: not entered on two threads at once (callers serialise requests).
#pragma once

#include <cstdint>

namespace druv::xfh {

std::int32_t handle_request(std::uint8_t* operation, std::uint8_t* file_control);

}  // namespace druv::xfh

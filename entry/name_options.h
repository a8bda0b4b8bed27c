// Name options: the text of a file name from its first "[" or "(" to the
// end, removed from the name and read as options separated by commas, each
// with an optional value after "=" (option words in upper case):
//   PRINTER             sequential files: organization becomes record
//                       sequential unless flags_5e 0x02 is set;
//                       lock_flags_19 gets 0x01, and 0x02 too when
//                       flags_5f 0x80 is set
//   MULTI-REEL          sequential files: lock_flags_19 gets 0x02
//   BTRIEVE, BTRIEVEA   file_format 5
//   BTRIEVEN            file_format 6
//   CST                 file_format 10
//   RECFM=F, RECFM=V    recording_mode 0 or 1
//   LRECL=n             max_record_length n (1 to 65535)
// Double quotes do not group here: a "[" inside quotes starts the options
// as well.
// Other options, and values outside those listed, are ignored.  The
// closing "]" or ")" is optional.
//
// Threads: writes the caller's FileControl only.
#pragma once

#include <string>

#include "xfh/file_control.h"

namespace druv::entry {

// Removes the options from `name` and applies them to `fcd`.  In
// double-byte mode a lead byte and its trail byte are stepped over together.
void take_name_options(std::string& name, const xfh::FileControlView& fcd, bool double_byte);

}  // namespace druv::entry

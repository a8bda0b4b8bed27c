// The operations the core handler performs itself, for every organisation:
//
//   delete_file       DELETE FILE (class 8) on a closed FileControl: the named
//                     file is deleted; for indexed files the index file too
//                     (its status counts unless it is 9/013, not found).
//   file_information  00 06 on a closed FileControl: the named file's size
//                     (in the record address) and the attributes of its
//                     header; files recognised as indexed are described by
//                     the indexed organisation; no header: 9/161.
//   flush             00 0C: index and data buffers written out and the
//                     physical files flushed; a flush that reports -1
//                     answers "01".
//   get_user_area     00 04: the header's 16-byte user area to record_area.
//   set_user_area     00 05: 16 bytes of record_area into the header's user
//                     area, and the header written back.
//
// Threads: none (the core handler's rules).
#pragma once

#include "xfh/call.h"

namespace druv::xfh {

void delete_file(Call& call);
void file_information(Call& call);
void flush(Call& call);
void get_user_area(Call& call);
void set_user_area(Call& call);

}  // namespace druv::xfh

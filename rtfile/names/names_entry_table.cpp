// The file-name and virtual-file routines in the entry-name table.
#include "druv/files.h"
#include "rtbase/library_entries.h"

namespace druv::rtfile {
namespace {

// Lists the file-name and virtual-file routines by entry name, each name being the routine's own
// with a leading underscore, paired with its address. kEndOfEntries closes the list and must stay
// last, so new routines go above it.
const rtcore::LibraryEntry kNameEntries[] = {
    rtcore::code_entry("_CBL_FILENAME_CONVERT", &CBL_FILENAME_CONVERT),
    rtcore::code_entry("_CBL_SPLIT_FILENAME", &CBL_SPLIT_FILENAME),
    rtcore::code_entry("_CBL_JOIN_FILENAME", &CBL_JOIN_FILENAME),
    rtcore::code_entry("_CBL_LOCATE_FILE", &CBL_LOCATE_FILE),
    rtcore::code_entry("_CBL_CHECK_FILE_EXIST", &CBL_CHECK_FILE_EXIST),
    rtcore::code_entry("_I_DDMAP", &I_DDMAP),
    rtcore::code_entry("_I_DDMAPPROGS", &I_DDMAPPROGS),
    rtcore::code_entry("_CBL_OPEN_VFILE", &CBL_OPEN_VFILE),
    rtcore::code_entry("_CBL_READ_VFILE", &CBL_READ_VFILE),
    rtcore::code_entry("_CBL_WRITE_VFILE", &CBL_WRITE_VFILE),
    rtcore::code_entry("_CBL_CLOSE_VFILE", &CBL_CLOSE_VFILE),
    rtcore::kEndOfEntries,
};
// Wraps the array for the library's entry look-up.
rtcore::LibraryEntryTable kNameTable{kNameEntries};

}  // namespace
}  // namespace druv::rtfile

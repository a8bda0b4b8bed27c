// The byte-stream routines in the entry-name table.
#include "druv/files.h"
#include "rtbase/library_entries.h"

namespace druv::rtfile {
namespace {

// Rows are stored with a leading underscore that registration strips, so "_CBL_OPEN_FILE" is
// entered from "CBL_OPEN_FILE". The end record must stay last, because the walk over the rows has
// no other bound.
const rtcore::LibraryEntry kByteStreamEntries[] = {
    rtcore::code_entry("_CBL_OPEN_FILE", &CBL_OPEN_FILE),
    rtcore::code_entry("_CBL_CREATE_FILE", &CBL_CREATE_FILE),
    rtcore::code_entry("_CBL_READ_FILE", &CBL_READ_FILE),
    rtcore::code_entry("_CBL_WRITE_FILE", &CBL_WRITE_FILE),
    rtcore::code_entry("_CBL_CLOSE_FILE", &CBL_CLOSE_FILE),
    rtcore::code_entry("_CBL_FLUSH_FILE", &CBL_FLUSH_FILE),
    rtcore::code_entry("_CBL_DELETE_FILE", &CBL_DELETE_FILE),
    rtcore::code_entry("_CBL_RENAME_FILE", &CBL_RENAME_FILE),
    rtcore::code_entry("_CBL_COPY_FILE", &CBL_COPY_FILE),
    rtcore::code_entry("_CBL_GET_LOCK", &CBL_GET_LOCK),
    rtcore::code_entry("_CBL_TEST_LOCK", &CBL_TEST_LOCK),
    rtcore::code_entry("_CBL_FREE_LOCK", &CBL_FREE_LOCK),
    rtcore::code_entry("_CBL_UNLOCK", &CBL_UNLOCK),
    rtcore::code_entry("_CBL_SET_SEMAPHORE", &CBL_SET_SEMAPHORE),
    rtcore::code_entry("_CBL_FREE_SEMAPHORE", &CBL_FREE_SEMAPHORE),
    rtcore::code_entry("_CBL_LCKFILE", &CBL_LCKFILE),
    rtcore::code_entry("_CBL_UNLFILE", &CBL_UNLFILE),
    rtcore::kEndOfEntries,
};
// Defined after the array, so the rows are filled in before the constructor links them, which
// matters if the table is entered straight away. It keeps only a pointer to the rows.
rtcore::LibraryEntryTable kByteStreamTable{kByteStreamEntries};

}  // namespace
}  // namespace druv::rtfile

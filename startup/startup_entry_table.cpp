// The start-up's exported routines in the entry-name table, so that programs and the library's own
// modules can call them by name.
#include "druv/runtime.h"
#include "rtbase/library_entries.h"

namespace druv::rtcore {
namespace {

const LibraryEntry kStartupEntries[] = {
    code_entry("_CBL_EXIT_PROC", &CBL_EXIT_PROC),
    code_entry("_cobpostexitproc", &cobpostexitproc),
    code_entry("_I_OBJHANDLER", &I_OBJHANDLER),
    code_entry("_CBL_GET_OS_INFO", &CBL_GET_OS_INFO),
    kEndOfEntries,
};
LibraryEntryTable kStartupTable{kStartupEntries};

}  // namespace
}  // namespace druv::rtcore

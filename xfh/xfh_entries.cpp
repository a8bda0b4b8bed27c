// The exported entries of the core handler: XFH_FUNC, XFH_INITIALISE,
// XFH_CLOSE and EXTFHSUB.  Each is a program of the library and is entered
// in the entry-name table.
#include "druv/druv.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"
#include "xfh/dispatch.h"
#include "xfh/initialise.h"

namespace {

constinit druv::rtcore::ProgramDescriptor kXfhFuncProgram{"XFH_FUNC"};
constinit druv::rtcore::ProgramDescriptor kInitialiseProgram{"XFH_INITIALISE"};
constinit druv::rtcore::ProgramDescriptor kCloseProgram{"XFH_CLOSE"};
constinit druv::rtcore::ProgramDescriptor kExtfhsubProgram{"EXTFHSUB"};

}  // namespace

DRUV_EXPORT int32_t XFH_FUNC(unsigned char* operation, unsigned char* file_control) {
  DRUV_PROGRAM_SCOPE(kXfhFuncProgram);
  return druv::xfh::handle_request(operation, file_control);
}

DRUV_EXPORT int32_t XFH_INITIALISE(const unsigned char* block) {
  DRUV_PROGRAM_SCOPE(kInitialiseProgram);
  return druv::xfh::initialise_core(block);
}

DRUV_EXPORT int32_t XFH_CLOSE(void) {
  DRUV_PROGRAM_SCOPE(kCloseProgram);
  druv::xfh::release_core_work_areas();
  return 0;
}

// The core handler is part of the library: there is nothing to load.
DRUV_EXPORT int32_t EXTFHSUB(void) {
  DRUV_PROGRAM_SCOPE(kExtfhsubProgram);
  return 0;
}

namespace {

const druv::rtcore::LibraryEntry kXfhEntries[] = {
    druv::rtcore::code_entry("_XFH_FUNC", &XFH_FUNC),
    druv::rtcore::code_entry("_XFH_INITIALISE", &XFH_INITIALISE),
    druv::rtcore::code_entry("_XFH_CLOSE", &XFH_CLOSE),
    druv::rtcore::code_entry("_EXTFHSUB", &EXTFHSUB),
    druv::rtcore::kEndOfEntries,
};
druv::rtcore::LibraryEntryTable kXfhTable{kXfhEntries};

}  // namespace

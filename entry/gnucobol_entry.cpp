// The exported entry DRUV_GNUCOBOL (include/druv/gnucobol.h): a program of
// the library, entered in the entry-name table, that hands each request to
// gnucobol_request.h.
#include "callname/callname_entries.h"
#include "druv/gnucobol.h"
#include "entry/gnucobol_request.h"
#include "startup/program_registry.h"

namespace {

constinit druv::rtcore::ProgramDescriptor kGnuCobolProgram{"DRUV_GNUCOBOL"};

}  // namespace

DRUV_EXPORT int32_t DRUV_GNUCOBOL(unsigned char* operation, unsigned char* block) {
  DRUV_PROGRAM_SCOPE(kGnuCobolProgram);
  return druv::entry::gnucobol::gnucobol_request(operation, block);
}

namespace {

const druv::rtcore::LibraryEntry kGnuCobolEntries[] = {
    druv::rtcore::code_entry("_DRUV_GNUCOBOL", &DRUV_GNUCOBOL),
    druv::rtcore::kEndOfEntries,
};
druv::rtcore::LibraryEntryTable kGnuCobolTable{kGnuCobolEntries};

}  // namespace

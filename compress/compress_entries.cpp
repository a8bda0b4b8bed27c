// The exported entries of the compression layer: routines 001 and 003 under
// both their names, and qV_DCOMPRESS.  Each is a program of the library and
// is entered in the entry-name table, so that the dispatcher reaches the
// built-in routines by name like any user routine.
#include "compress/dispatch.h"
#include "compress/routine.h"
#include "compress/routine_001.h"
#include "compress/routine_003.h"
#include "druv/compress.h"
#include "platform/endian.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"

namespace {

// constinit makes the compiler reject a descriptor that would need run-time initialisation, so all
// three are ready before any dynamic initialiser runs.
constinit druv::rtcore::ProgramDescriptor kRoutine001Program{"CBL_DATA_COMPRESS_001"};
constinit druv::rtcore::ProgramDescriptor kRoutine003Program{"CBL_DATA_COMPRESS_003"};
constinit druv::rtcore::ProgramDescriptor kDcompressProgram{"qV_DCOMPRESS"};

}  // namespace

// The arguments go on unchecked: call_by_reference tests the pointers and the function byte, and
// reads the lengths bytewise since they may be unaligned.
DRUV_EXPORT std::uint32_t CBL_DATA_COMPRESS_001(const void* input,
                                                const std::uint16_t* input_length, void* output,
                                                std::uint16_t* output_length,
                                                const std::uint8_t* function) {
  DRUV_PROGRAM_SCOPE(kRoutine001Program);
  return druv::compress::call_by_reference(druv::compress::routine_001(), input, input_length,
                                           output, output_length, function);
}

// This is the name the dispatcher looks up for compression number 1. It forwards to the long name,
// so the call runs under that function's program scope and opens none here.
DRUV_EXPORT std::uint32_t CBLDC001(const void* input, const std::uint16_t* input_length,
                                   void* output, std::uint16_t* output_length,
                                   const std::uint8_t* function) {
  return CBL_DATA_COMPRESS_001(input, input_length, output, output_length, function);
}

DRUV_EXPORT std::uint32_t CBL_DATA_COMPRESS_003(const void* input,
                                                const std::uint16_t* input_length, void* output,
                                                std::uint16_t* output_length,
                                                const std::uint8_t* function) {
  DRUV_PROGRAM_SCOPE(kRoutine003Program);
  return druv::compress::call_by_reference(druv::compress::routine_003(), input, input_length,
                                           output, output_length, function);
}

// The dispatcher's name for compression number 3, forwarded in the same way as CBLDC001.
DRUV_EXPORT std::uint32_t CBLDC003(const void* input, const std::uint16_t* input_length,
                                   void* output, std::uint16_t* output_length,
                                   const std::uint8_t* function) {
  return CBL_DATA_COMPRESS_003(input, input_length, output, output_length, function);
}

DRUV_EXPORT std::uint32_t qV_DCOMPRESS(const std::uint8_t* number, const void* input,
                                       const std::uint16_t* input_length, void* output,
                                       std::uint16_t* output_length, const std::uint8_t* function) {
  DRUV_PROGRAM_SCOPE(kDcompressProgram);
  // The number is tested before it is read. This return leaves the output length as the caller set
  // it, while call_by_reference sets it to 0 when it refuses a null data area.
  if (number == nullptr) return DRUV_COMPRESS_DAMAGED;
  // The number is read in big-endian order, whereas the lengths are native. A value of 3 selects
  // CBL_DATA_COMPRESS_003 and so comes back to the entry above by way of name resolution; 128
  // selects USRDC128. A name that cannot be resolved gives 1.
  return druv::compress::call_numbered_routine(druv::platform::load_be(number, 3), input,
                                               input_length, output, output_length, function);
}

namespace {

// Each name is the exported function's name with an underscore in front. kEndOfEntries closes the
// list, so a new entry belongs before it.
const druv::rtcore::LibraryEntry kCompressEntries[] = {
    druv::rtcore::code_entry("_CBL_DATA_COMPRESS_001", &CBL_DATA_COMPRESS_001),
    druv::rtcore::code_entry("_CBLDC001", &CBLDC001),
    druv::rtcore::code_entry("_CBL_DATA_COMPRESS_003", &CBL_DATA_COMPRESS_003),
    druv::rtcore::code_entry("_CBLDC003", &CBLDC003),
    druv::rtcore::code_entry("_qV_DCOMPRESS", &qV_DCOMPRESS),
    druv::rtcore::kEndOfEntries,
};
// Defined after the array it takes, as objects with dynamic initialisation in one source file are
// set up in the order of their definitions.
druv::rtcore::LibraryEntryTable kCompressTable{kCompressEntries};

}  // namespace

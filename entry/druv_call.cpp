// The outer entries: druv and DRUV (the one-time initialisation only) and
// DrUvCall (the initialisation, then the request under the name EXTFH,
// which the call-by-name service binds to QVFH).
//
// One-time initialisation: when the library's "initialised" byte is not
// 0xFF, CBL_THREAD_PROG_LOCK is taken, the byte tested again and set to
// 0xFF, and the lock released.  The request itself runs without the lock.
//
// Threads: the initialisation may run on any thread; the requests follow the
// routing layer's rules.
#include <atomic>

#include "druv/druv.h"
#include "druv/rtcore.h"
#include "callname/callname_binding.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"

namespace {

constexpr std::uint8_t kInitialised = 0xFF;

constinit druv::rtcore::ProgramDescriptor kDruvProgram{"DRUV"};
constinit druv::rtcore::ProgramDescriptor kDrUvCallProgram{"DrUvCall"};
constinit std::uint8_t initialised_byte = 0;

std::int32_t one_time_initialisation() {
  std::atomic_ref<std::uint8_t> byte(initialised_byte);
  if (byte.load(std::memory_order_acquire) == kInitialised) return 0;
  std::int32_t rc = static_cast<std::int32_t>(CBL_THREAD_PROG_LOCK());
  if (byte.load(std::memory_order_acquire) != kInitialised) {
    rc = 0;
    byte.store(kInitialised, std::memory_order_release);
  }
  (void)CBL_THREAD_PROG_UNLOCK();
  return rc;
}

}  // namespace

DRUV_EXPORT int32_t druv_entry(unsigned char*, unsigned char*) {
  DRUV_PROGRAM_SCOPE(kDruvProgram);
  (void)one_time_initialisation();
  return 0;
}

DRUV_EXPORT int32_t DRUV(unsigned char* operation, unsigned char* file_control) {
  return druv_entry(operation, file_control);
}

DRUV_EXPORT int32_t DRUV_CALLEE_POPS DrUvCall(unsigned char* operation,
                                              unsigned char* file_control) {
  DRUV_PROGRAM_SCOPE(kDrUvCallProgram);
  (void)one_time_initialisation();
  return druv::rtcore::call_extfh(operation, file_control);
}

namespace {

const druv::rtcore::LibraryEntry kOuterEntries[] = {
    // Names are compared in upper case, so DRUV also finds druv.
    druv::rtcore::code_entry("_DRUV", &DRUV),
    // The callee pops: the stack-size decoration names the two arguments.
    druv::rtcore::LibraryEntry{' ', reinterpret_cast<void*>(&DrUvCall), "_DrUvCall@8"},
    druv::rtcore::kEndOfEntries,
};
druv::rtcore::LibraryEntryTable kOuterTable{kOuterEntries};

}  // namespace

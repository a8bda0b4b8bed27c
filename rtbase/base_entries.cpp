// The exported entry points of the run-time core (include/druv/rtcore.h):
// thin wrappers that decode the by-reference parameters and call the typed
// routines.  Nothing throws out of them.
#include "druv/rtcore.h"
#include "platform/endian.h"
#include "platform/thread.h"
#include "rtbase/alloc_mem.h"
#include "rtbase/program.h"

namespace druv::rtcore {
namespace {

// Result of both program lock calls when the calling thread has no current program.
constexpr std::uint32_t kNoCurrentProgram = 1006;

}  // namespace
}  // namespace druv::rtcore

using namespace druv;

DRUV_EXPORT uint32_t CBL_THREAD_PROG_LOCK(void) {
  rtcore::ProgramDescriptor* program = rtcore::current_program();
  if (program == nullptr) return rtcore::kNoCurrentProgram;
  rtcore::program_lock(*program).enter_exclusive();
  return 0;
}

DRUV_EXPORT uint32_t CBL_THREAD_PROG_UNLOCK(void) {
  rtcore::ProgramDescriptor* program = rtcore::current_program();
  if (program == nullptr) return rtcore::kNoCurrentProgram;
  // Reads the pointer directly instead of going through program_lock: if the program has no lock
  // yet, there is nothing to leave and the result is still 0.
  if (rtcore::RtLock* lock = program->lock.load(std::memory_order_acquire)) lock->leave_exclusive();
  return 0;
}

DRUV_EXPORT uint32_t _COYIELD(void) {
  // An argument of 0 would merely yield; 1 really suspends the thread for at least a millisecond.
  platform::sleep_ms(1);
  return 0;
}

// Does nothing, but the entry table refers to it by name and address.
DRUV_EXPORT void I_CBL_THREAD(void) {}

DRUV_EXPORT uint32_t CBL_ALLOC_MEM(void** address, const uint8_t* size, const uint8_t* flags) {
  if (address == nullptr) return rtcore::kAllocMemNoMemory;
  *address = nullptr;
  // The caller's pointer is already null by now, so a missing size or flags parameter cannot leave
  // an old address in it.
  if (size == nullptr || flags == nullptr) return rtcore::kAllocMemNoMemory;
  // Both parameters are big-endian words: the size bytes 00 00 01 00 ask for 256 bytes.
  return rtcore::alloc_mem(platform::load_be32(size), platform::load_be32(flags), *address);
}

DRUV_EXPORT uint32_t CBL_FREE_MEM(void* const* address) {
  if (address != nullptr) (void)rtcore::free_mem(*address);
  return 0;
}

DRUV_EXPORT uint32_t I_SHAREDMEM(void) { return 0; }

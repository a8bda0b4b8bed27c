// The physical lock routines the locking module uses, behind one interface
// that tests may replace: the stripe layer's record locks (get, test, free,
// release all), its file semaphore (take waiting, release), the run-time's
// yield and the time of day in hundredths.
//
// Results are the stripe layer's 32-bit values: 0; 1 for a record lock
// already held through this handle; or a file status in the low 16 bits,
// first character in the high byte (9/068 when another handle holds the
// range).  Handles are the core handler's 4-byte StripeHandle words.
//
// Threads: replaced by tests before files are opened; the core handler is
// not entered on two threads at once.
#pragma once

#include <cstdint>

#include "xfh/physical_files.h"

namespace druv::xfh {

class LockRoutines {
 public:
  virtual ~LockRoutines() = default;

  virtual std::uint32_t get_record_lock(StripeHandle handle, std::uint64_t offset,
                                        std::uint32_t length);
  virtual std::uint32_t test_record_lock(StripeHandle handle, std::uint64_t offset,
                                         std::uint32_t length);
  virtual std::uint32_t free_record_lock(StripeHandle handle, std::uint64_t offset,
                                         std::uint32_t length);
  virtual std::uint32_t unlock(StripeHandle handle);
  virtual std::uint32_t set_semaphore(StripeHandle handle, std::uint8_t kind);
  virtual std::uint32_t release_semaphore(StripeHandle handle, std::uint8_t kind);

  // Gives up the processor (the run-time's yield routine).
  virtual void yield();
  // Hundredths of a second since local midnight.
  virtual std::uint32_t hundredths_since_midnight();
};

// The routines in use (the stripe layer's unless replaced).
LockRoutines& lock_routines();

// Puts `routines` in place (null: the stripe layer's again); returns the
// ones in use before.
LockRoutines* replace_lock_routines(LockRoutines* routines);

}  // namespace druv::xfh

/*
 * Forwards each lock call to the stripe layer, turning the handle word into a stripe handle on the
 * way in and the result into a 32-bit value on the way out. Callers reach it through
 * lock_routines(), which prefers a replacement when one is set.
 */
#include "xfh/lock/lock_routines.h"

#include "druv/rtcore.h"
#include "platform/clock.h"
#include "stripe/stripe_layer.h"

namespace druv::xfh {
namespace {

constinit LockRoutines* replaced = nullptr;

stripe::StripeHandle handle_of(StripeHandle word) { return stripe::StripeHandle::from_word(word); }

LockRoutines& stripe_routines() {
  // Made on first use and never deleted, so it can still be called while static objects are
  // destroyed at exit.
  static LockRoutines* routines = new LockRoutines;
  return *routines;
}

}  // namespace

std::uint32_t LockRoutines::get_record_lock(StripeHandle handle, std::uint64_t offset,
                                            std::uint32_t length) {
  return stripe::get_record_lock(handle_of(handle), offset, length).value();
}

std::uint32_t LockRoutines::test_record_lock(StripeHandle handle, std::uint64_t offset,
                                             std::uint32_t length) {
  return stripe::test_record_lock(handle_of(handle), offset, length).value();
}

std::uint32_t LockRoutines::free_record_lock(StripeHandle handle, std::uint64_t offset,
                                             std::uint32_t length) {
  return stripe::free_record_lock(handle_of(handle), offset, length).value();
}

std::uint32_t LockRoutines::unlock(StripeHandle handle) {
  return stripe::unlock(handle_of(handle)).value();
}

std::uint32_t LockRoutines::set_semaphore(StripeHandle handle, std::uint8_t kind) {
  return stripe::set_semaphore(handle_of(handle), kind).value();
}

std::uint32_t LockRoutines::release_semaphore(StripeHandle handle, std::uint8_t kind) {
  return stripe::release_semaphore(handle_of(handle), kind).value();
}

void LockRoutines::yield() { (void)_COYIELD(); }

std::uint32_t LockRoutines::hundredths_since_midnight() {
  return platform::hundredths_since_midnight();
}

LockRoutines& lock_routines() { return replaced != nullptr ? *replaced : stripe_routines(); }

LockRoutines* replace_lock_routines(LockRoutines* routines) {
  // Null when the stripe routines were in use, so passing the returned value back restores them.
  // Only the pointer is kept: a replacement must outlive its time in place.
  LockRoutines* before = replaced;
  replaced = routines;
  return before;
}

}  // namespace druv::xfh

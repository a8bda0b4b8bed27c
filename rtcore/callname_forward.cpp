// The forwarding entries CCITC32, CCINB32, CCIIX32, CCIDE32 and CCIAP32.
// Each keeps the address of its module's entry, found on its first call
// under one process-wide critical section and kept for the process.
#include <atomic>
#include <cstdint>
#include <new>

#include "druv/callname.h"
#include "platform/sync.h"
#include "rtcore/callname_context.h"
#include "rtcore/callname_entries.h"
#include "rtcore/searchers_disk.h"

namespace druv::rtcore {
namespace {

using ForwardedEntry = std::int32_t (*)(void*);

struct Forwarder {
  const char* name;  // the module's name and its entry's name
  std::atomic<ForwardedEntry> target{nullptr};
};

// Constant-initialised, so a forwarding call made during static initialisation finds usable names
// and null targets. The exported functions below pick their row by position, so the order must
// match theirs.
constinit Forwarder forwarders[] = {
    {"CCITC32"}, {"CCINB32"}, {"CCIIX32"}, {"CCIDE32"}, {"CCIAP32"},
};

platform::Mutex& forwarding_section() {
  static platform::Mutex* section = new platform::Mutex(platform::Mutex::Kind::kRecursive);
  return *section;
}

// Later calls take the address from the atomic without the lock. Only a null target leads to the
// locked search, and the failure paths end the process, so the result is not null.
ForwardedEntry target_of(Forwarder& forwarder) {
  ForwardedEntry target = forwarder.target.load(std::memory_order_acquire);
  if (target != nullptr) return target;
  ensure_callname_runtime();
  platform::MutexLock guard(forwarding_section());
  // Another thread may have stored the address while this one waited for the lock; a second look
  // avoids loading the module twice.
  target = forwarder.target.load(std::memory_order_acquire);
  if (target == nullptr) {
    void* address = nullptr;
    try {
      address = load_module_entry(forwarder.name, forwarder.name);
    } catch (const std::bad_alloc&) {
      report_entry_error(105, forwarder.name);
    }
    if (address == nullptr) report_entry_error(198, forwarder.name);
    target = reinterpret_cast<ForwardedEntry>(address);
    // Release pairs with the acquire load above, so a thread that sees the address also sees what
    // loading the module wrote.
    forwarder.target.store(target, std::memory_order_release);
  }
  return target;
}

std::int32_t forward(Forwarder& forwarder, void* argument) {
  return target_of(forwarder)(argument);
}

}  // namespace
}  // namespace druv::rtcore

using druv::rtcore::forwarders;

DRUV_EXPORT std::int32_t CCITC32(void* argument) {
  return druv::rtcore::forward(forwarders[0], argument);
}
DRUV_EXPORT std::int32_t CCINB32(void* argument) {
  return druv::rtcore::forward(forwarders[1], argument);
}
DRUV_EXPORT std::int32_t CCIIX32(void* argument) {
  return druv::rtcore::forward(forwarders[2], argument);
}
DRUV_EXPORT std::int32_t CCIDE32(void* argument) {
  return druv::rtcore::forward(forwarders[3], argument);
}
DRUV_EXPORT std::int32_t CCIAP32(void* argument) {
  return druv::rtcore::forward(forwarders[4], argument);
}

namespace druv::rtcore {
namespace {

// Makes the forwarders callable by name too; the end record must stay last, as the walk over the
// rows stops there.
const LibraryEntry kForwardingEntries[] = {
    code_entry("_CCITC32", &CCITC32), code_entry("_CCINB32", &CCINB32),
    code_entry("_CCIIX32", &CCIIX32), code_entry("_CCIDE32", &CCIDE32),
    code_entry("_CCIAP32", &CCIAP32), kEndOfEntries,
};
LibraryEntryTable forwarding_table{kForwardingEntries};

}  // namespace
}  // namespace druv::rtcore

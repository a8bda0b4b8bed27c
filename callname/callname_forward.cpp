// The forwarding entries CCITC32, CCINB32, CCIIX32, CCIDE32 and CCIAP32.
// Each keeps the address of its module's entry, found on its first call
// under one process-wide critical section and kept for the process.
#include <atomic>
#include <cstdint>
#include <new>

#include "druv/callname.h"
#include "platform/sync.h"
#include "callname/callname_context.h"
#include "callname/callname_entries.h"
#include "startup/program_registry.h"
#include "callname/searchers_disk.h"

namespace druv::rtcore {
namespace {

using ForwardedEntry = std::int32_t (*)(void*);

struct Forwarder {
  const char* name;  // the module's name and its entry's name
  std::atomic<ForwardedEntry> target{nullptr};
};

constinit Forwarder forwarders[] = {
    {"CCITC32"}, {"CCINB32"}, {"CCIIX32"}, {"CCIDE32"}, {"CCIAP32"},
};

// Each forwarding entry is a program of the library.
constinit ProgramDescriptor forwarding_programs[] = {
    ProgramDescriptor{"CCITC32"}, ProgramDescriptor{"CCINB32"}, ProgramDescriptor{"CCIIX32"},
    ProgramDescriptor{"CCIDE32"}, ProgramDescriptor{"CCIAP32"},
};

platform::Mutex& forwarding_section() {
  static platform::Mutex* section = new platform::Mutex(platform::Mutex::Kind::kRecursive);
  return *section;
}

// The entry's address, found on the first call.  Errors are reported after
// the critical section is left: a report may end only a guarded call, and
// the section must not stay held.
ForwardedEntry target_of(Forwarder& forwarder) {
  ForwardedEntry target = forwarder.target.load(std::memory_order_acquire);
  if (target != nullptr) return target;
  ensure_callname_runtime();
  int error = 0;
  {
    platform::MutexLock guard(forwarding_section());
    target = forwarder.target.load(std::memory_order_acquire);
    if (target == nullptr) {
      try {
        target =
            reinterpret_cast<ForwardedEntry>(load_module_entry(forwarder.name, forwarder.name));
      } catch (const std::bad_alloc&) {
        error = 105;
      }
      if (target == nullptr && error == 0) error = 198;
      if (target != nullptr) forwarder.target.store(target, std::memory_order_release);
    }
  }
  if (error != 0) report_entry_error(error, forwarder.name);
  return target;
}

std::int32_t forward(int index, void* argument) {
  DRUV_PROGRAM_SCOPE(forwarding_programs[index]);
  return target_of(forwarders[index])(argument);
}

}  // namespace
}  // namespace druv::rtcore

DRUV_EXPORT std::int32_t CCITC32(void* argument) { return druv::rtcore::forward(0, argument); }
DRUV_EXPORT std::int32_t CCINB32(void* argument) { return druv::rtcore::forward(1, argument); }
DRUV_EXPORT std::int32_t CCIIX32(void* argument) { return druv::rtcore::forward(2, argument); }
DRUV_EXPORT std::int32_t CCIDE32(void* argument) { return druv::rtcore::forward(3, argument); }
DRUV_EXPORT std::int32_t CCIAP32(void* argument) { return druv::rtcore::forward(4, argument); }

namespace druv::rtcore {
namespace {

const LibraryEntry kForwardingEntries[] = {
    code_entry("_CCITC32", &CCITC32), code_entry("_CCINB32", &CCINB32),
    code_entry("_CCIIX32", &CCIIX32), code_entry("_CCIDE32", &CCIDE32),
    code_entry("_CCIAP32", &CCIAP32), kEndOfEntries,
};
LibraryEntryTable forwarding_table{kForwardingEntries};

}  // namespace
}  // namespace druv::rtcore

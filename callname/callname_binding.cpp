/*
 * Connects stubs to resolved entries and keeps the resulting bindings in one process-wide list. A
 * stub call passes through resolve_into_binding, which returns the bound address or resolves the
 * name and links a new binding; the release functions unlink bindings and clear their words. The
 * list and the words change only under the one mutex.
 */
#include "callname/callname_binding.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/sync.h"
#include "callname/callname.h"
#include "callname/callname_context.h"

namespace druv::rtcore {
namespace {

struct BindingState {
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  Binding* head = nullptr;
};

BindingState& bindings() {
  // Never deleted, so stubs called while static objects are destroyed at exit still find the list
  // and its mutex.
  static BindingState* state = new BindingState;
  return *state;
}

// Bindings keep pointers to the words inside these stubs, so the table must stay in place for the
// life of the process.
constinit BindingStub kBindingStubs[] = {
    {"EXTFH", "qVFH"},
};

template <typename Match>
std::size_t release_matching(Match match) {
  BindingState& state = bindings();
  platform::MutexLock guard(state.mutex);
  std::size_t released = 0;
  // `link` addresses the pointer that leads to the current binding, so the head needs no special
  // case. With A, B, C and B matching, A.next becomes C and `link` stays put, so C is tested next.
  Binding** link = &state.head;
  while (*link != nullptr) {
    Binding* binding = *link;
    if (!match(*binding)) {
      link = &binding->next;
      continue;
    }
    *link = binding->next;
    // Cleared before the delete and under the lock, so resolve_into_binding cannot read a freed
    // binding through the word.
    binding->word->store(nullptr, std::memory_order_release);
    delete binding;
    ++released;
  }
  return released;
}

}  // namespace

void* resolve_into_binding(const char* name, BindingWord& word) {
  BindingState& state = bindings();
  {
    platform::MutexLock guard(state.mutex);
    if (Binding* binding = word.load(std::memory_order_acquire)) return binding->address;
  }

  // A private call-name entry: header, the name, one space.  The name is
  // resolved outside the lock: resolving may report an error (which must not
  // leave the lock held) or load a module whose start-up calls a stub.
  const std::size_t length = std::strlen(name);
  // The entry holds the length in one byte; 255 characters and the space fill the 256 bytes
  // exactly.
  if (length == 0 || length > 255) report_entry_error(length == 0 ? 104 : 173, name);
  alignas(void*) char storage[kCallNameHeaderSize + 256] = {};
  storage[5] = static_cast<char>(length);
  std::memcpy(storage + kCallNameHeaderSize, name, length);
  storage[kCallNameHeaderSize + length] = ' ';
  auto* entry = reinterpret_cast<CallNameEntry*>(storage);
  const ResolvedEntry resolved =
      resolve_entry(storage + kCallNameHeaderSize, length, entry, kResolveCache);

  EntryRecord* record = resolved.record;
  ModuleDescription module;
  // Without a module description a release could not find the binding, so none is made and the
  // next call resolves again.
  if (record == nullptr || !record->valid() || record->object == nullptr ||
      !record->object->describe(*record, module)) {
    return resolved.address;
  }
  bool no_memory = false;
  void* address = resolved.address;
  {
    platform::MutexLock guard(state.mutex);
    if (Binding* binding = word.load(std::memory_order_acquire)) {
      address = binding->address;  // another thread bound it meanwhile
    } else if (auto* binding = new (std::nothrow) Binding{
                   &word, resolved.address, current_program_instance(), module, state.head}) {
      state.head = binding;
      word.store(binding, std::memory_order_release);
    } else {
      // Only noted here, since the report does not return and must run after the lock is released.
      no_memory = true;
    }
  }
  if (no_memory) report_entry_error(105, name);
  return address;
}

std::size_t release_bindings_of_module(const void* module) {
  return release_matching([module](const Binding& b) { return b.module.module == module; });
}

std::size_t release_bindings_of_program(const void* instance) {
  // Bindings made with no current program hold a null instance; matching null would release all of
  // those.
  if (instance == nullptr) return 0;
  return release_matching([instance](const Binding& b) { return b.program_instance == instance; });
}

BindingStub* find_binding_stub(std::string_view name) {
  for (BindingStub& stub : kBindingStubs) {
    if (name == stub.name()) return &stub;
  }
  return nullptr;
}

std::int32_t call_extfh(void* operation_code, void* file_control) {
  static BindingStub* const stub = find_binding_stub("EXTFH");
  return stub->call<std::int32_t(void*, void*)>(operation_code, file_control);
}

}  // namespace druv::rtcore

// Bindings: the small stubs through which a program calls one fixed entry.
// A stub owns a binding word; on first use the target name is resolved
// (with kResolveCache, into a private call-name entry) and, when the entry's
// object can describe it, a binding {binding word, entry address, program
// instance, module} is made and its address stored in the word.  Later calls
// take the address from the binding.  Releasing the entry's module, or the
// program, releases its bindings and clears their words, so the next call
// resolves again.
//
// The library's stubs are listed in one table (kBindingStubs): "EXTFH" is
// bound to the name "qVFH", which finds the routing layer's entry QVFH
// because names are compared in upper case.
//
// Threads: the binding words and the list of bindings are guarded by one
// process-wide critical section; the target is resolved outside it (a
// module loaded meanwhile may itself call a stub), and when two threads
// bind the same word at once the first binding is kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "callname/callname_records.h"

namespace druv::rtcore {

struct Binding;
using BindingWord = std::atomic<Binding*>;

// Binding (24 bytes, i386):
//   OFFSET WIDTH CONTENT
//        0     4 address of the binding word
//        4     4 entry address
//        8     4 the program instance that made the binding, or null
//       12     4 module name of the entry's object, or null
//       16     4 identity of the entry's object
//       20     4 next binding of the process
struct Binding {
  BindingWord* word = nullptr;
  void* address = nullptr;
  const void* program_instance = nullptr;
  ModuleDescription module;
  Binding* next = nullptr;
};
static_assert(sizeof(Binding) == 24);

// Resolve into a binding: the entry address for `name`.  Does not return
// when the name cannot be resolved (run-time error 173).
void* resolve_into_binding(const char* name, BindingWord& word);

// Releases the bindings to entries of `module` (a ModuleDescription::module)
// or made by program instance `instance`; returns how many were released.
std::size_t release_bindings_of_module(const void* module);
std::size_t release_bindings_of_program(const void* instance);

class BindingStub {
 public:
  constexpr BindingStub(const char* name, const char* target) : name_(name), target_(target) {}
  BindingStub(const BindingStub&) = delete;
  BindingStub& operator=(const BindingStub&) = delete;

  const char* name() const { return name_; }
  const char* target() const { return target_; }
  bool bound() const { return word_.load(std::memory_order_acquire) != nullptr; }

  void* address() { return resolve_into_binding(target_, word_); }

  // Calls the bound entry as a function of type Fn, arguments untouched.
  template <typename Fn, typename... Args>
  decltype(auto) call(Args&&... args) {
    return reinterpret_cast<Fn*>(address())(static_cast<Args&&>(args)...);
  }

 private:
  const char* name_;
  const char* target_;
  BindingWord word_{nullptr};
};

// The library's stub of that name, or null.
BindingStub* find_binding_stub(std::string_view name);

// The stub for "EXTFH": calls the routing layer with the caller's operation
// code and FileControl.
std::int32_t call_extfh(void* operation_code, void* file_control);

}  // namespace druv::rtcore

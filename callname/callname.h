// Call by name: turns a name into the address of an entry and caches the
// result in the caller's call-name entry.  This is the interface the
// library's modules use to call each other and modules outside the library
// by name:
//
//   static constinit rtcore::CallNameSite kCbldc001{"CBLDC001"};
//   std::int32_t status = rtcore::call_by_name<CompressionRoutine>(
//       kCbldc001, input, &in_length, output, &out_length, &function);
//
// Resolve: the name is converted to text; with a call-name entry whose
// record is set, valid, and whose text is the name's text, no search is made.
// Otherwise the searchers are asked (callname/searchers.h).  A name nothing
// resolves is run-time error 173 (179 with kResolvePrepare), 105 when memory
// ran out, or the searcher's error; with kResolveNothingIfMissing (any
// failure) or kResolveNothingIfNoMemory (failure 105) the result is instead
// a routine that does nothing and returns 0.  The result is cached in the
// call-name entry when the text does not begin with "$", fits the entry,
// and kResolveCache is given or a program of the library is current.
//
// The address is that of the entry itself; callers must call it with the
// entry's real parameter list (every parameter by reference, 32-bit result).
//
// Threads: any.  A call-name cache is read under the current program's lock
// (shared) and written under it (exclusive); the search itself holds no
// program lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "callname/callname_records.h"

namespace druv::rtcore {

// Request flags of Resolve.
inline constexpr std::uint32_t kResolvePrepare = 0x01;
inline constexpr std::uint32_t kResolveNothingIfMissing = 0x08;
inline constexpr std::uint32_t kResolveNothingIfNoMemory = 0x10;
inline constexpr std::uint32_t kResolveCache = 0x20;

struct ResolvedEntry {
  void* address = nullptr;
  EntryRecord* record = nullptr;  // null when the do-nothing routine was returned
};

// Resolve.  `length` 0 means a NUL-terminated name; `entry` may be null.
// Does not return when the name cannot be resolved and the flags do not ask
// for the do-nothing routine.
ResolvedEntry resolve_entry(const char* name, std::size_t length, CallNameEntry* entry,
                            std::uint32_t flags);

inline void* resolve_call_name(const char* name, std::size_t length, CallNameEntry* entry,
                               std::uint32_t flags) {
  return resolve_entry(name, length, entry, flags).address;
}

// Find entry: the address of code entry `name`, or null; never reports.
void* find_entry(const char* name, std::size_t length);

// The routine that does nothing and returns 0, whatever it is called with.
void* do_nothing_routine();

// The address to call for `site`: its cached record when it holds a valid
// one, otherwise Resolve (the library's programs always cache).
template <std::size_t N>
void* call_address(CallNameSite<N>& site, std::uint32_t flags = kResolveCache) {
  EntryRecord* record = std::atomic_ref<EntryRecord*>(site.record).load(std::memory_order_acquire);
  if (record != nullptr && (flags & kResolvePrepare) == 0 && record->valid()) {
    return record->address;
  }
  return resolve_entry(site.name, site.length, site.entry(), flags | kResolveCache).address;
}

// Calls the entry of `site` as a function of type Fn.
template <typename Fn, std::size_t N, typename... Args>
decltype(auto) call_by_name(CallNameSite<N>& site, Args&&... args) {
  auto* function = reinterpret_cast<Fn*>(call_address(site));
  return function(static_cast<Args&&>(args)...);
}

// Resolve without a call-name entry, typed.
template <typename Fn>
Fn* resolve_as(std::string_view name, std::uint32_t flags = 0) {
  const std::string text(name);
  return reinterpret_cast<Fn*>(resolve_call_name(text.c_str(), 0, nullptr, flags));
}

// Find entry, typed; null when the entry does not exist.
template <typename Fn>
Fn* find_entry_as(std::string_view name) {
  const std::string text(name);
  return reinterpret_cast<Fn*>(find_entry(text.c_str(), 0));
}

}  // namespace druv::rtcore

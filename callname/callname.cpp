/*
 * Resolves a call name to an entry address. The name becomes text, a record comes from the
 * caller's call-name entry or from a search, and the address is taken from that record, after a
 * preparation step when the flags ask for one. The caller's entry is touched only through
 * EntryView, under the current cache lock, which is released before the search begins. Failures
 * either yield the do-nothing routine or are reported, as the request flags decide.
 */
#include "callname/callname.h"

#include <cstring>
#include <new>
#include <string>

#include "callname/callname_context.h"
#include "callname/callname_entries.h"
#include "callname/callname_text.h"
#include "callname/searchers.h"

namespace druv::rtcore {
namespace {

std::int32_t do_nothing(...) { return 0; }

// Reads and writes a call-name entry in the caller's static data.  The
// record word is accessed atomically when it is aligned (entries made with
// CallNameSite are), so that a caller may test its cache without the lock.
class EntryView {
 public:
  explicit EntryView(CallNameEntry* entry) : base_(reinterpret_cast<char*>(entry)) {}

  // An entry at an odd address is copied bytewise, because atomic_ref requires an aligned object.
  // The acquire load pairs with the release store in set_record: whoever sees the record also sees
  // the text and flags written before it.
  EntryRecord* record() const {
    if (aligned()) return record_word().load(std::memory_order_acquire);
    EntryRecord* record = nullptr;
    std::memcpy(&record, base_, sizeof(record));
    return record;
  }

  void set_record(EntryRecord* record) const {
    if (aligned()) {
      record_word().store(record, std::memory_order_release);
    } else {
      std::memcpy(base_, &record, sizeof(record));
    }
  }

  void set_flags(std::uint8_t flags) const { base_[4] = static_cast<char>(flags); }
  // Read as unsigned so that lengths of 128 to 255 do not turn negative.
  std::size_t length() const { return static_cast<std::uint8_t>(base_[5]); }
  char* name() const { return base_ + kCallNameHeaderSize; }

  // The entry's text: its cached text once the byte after the name is no
  // longer the space of the compiled entry, else the conversion of the name.
  std::string text() const {
    if (name()[length()] != ' ') return std::string(name(), ::strnlen(name(), length()));
    return call_name_to_text(name(), length()).value_or(std::string());
  }

  // Writes text.size() + 1 bytes, so the text must not be longer than length(). An 8-character
  // text in an entry of length 8 puts its NUL at index 8, over the space that text() tests.
  void write_text(const std::string& text) const {
    std::memcpy(name(), text.data(), text.size());
    name()[text.size()] = '\0';
  }

 private:
  bool aligned() const { return reinterpret_cast<std::uintptr_t>(base_) % alignof(void*) == 0; }
  std::atomic_ref<EntryRecord*> record_word() const {
    return std::atomic_ref<EntryRecord*>(*reinterpret_cast<EntryRecord**>(base_));
  }

  char* base_;
};

[[noreturn]] void report_failure(int error, std::uint32_t flags, std::string_view entry) {
  if ((flags & kResolvePrepare) != 0 && error == 173) error = 179;
  report_entry_error(error, entry);
}

// The null record tells callers such as resolve_into_binding that there is nothing to bind.
ResolvedEntry nothing() { return ResolvedEntry{do_nothing_routine(), nullptr}; }

// With only kResolveNothingIfNoMemory, error 105 gives true and error 173 gives false, so the
// latter is still reported.
bool wants_nothing(std::uint32_t flags, int error) {
  return (flags & kResolveNothingIfMissing) != 0 ||
         ((flags & kResolveNothingIfNoMemory) != 0 && error == 105);
}

// Step 6: the address to call, prepared by the record's object when asked.
ResolvedEntry address_for(EntryRecord* record, std::uint32_t flags, std::string_view text) {
  if ((flags & kResolvePrepare) == 0) return ResolvedEntry{record->address, record};
  CallPreparation preparation;
  // A record without an object counts as prepared and keeps the default CallPreparation values.
  const int result =
      record->object != nullptr ? record->object->prepare_call(*record, preparation) : 0;
  if (result != 0) {
    if (wants_nothing(flags, result)) return nothing();
    report_failure(result, flags, text);
  }
  // Reached only on success, so a failed preparation leaves the context's prepared fields as they
  // were.
  CallNameContext& context = callname_context();
  context.prepared_record = record;
  context.prepared_name = record->name;
  context.prepared_count = preparation.parameter_count;
  context.prepared_kind = static_cast<std::int32_t>(preparation.kind);
  return ResolvedEntry{record->address, record};
}

ResolvedEntry resolve_unguarded(const char* name, std::size_t length, CallNameEntry* entry,
                                std::uint32_t flags) {
  ensure_callname_runtime();
  ensure_library_entries_registered();
  ++callname_context().resolve_count;

  std::string text;
  EntryRecord* record = nullptr;
  bool needs_search = true;
  if (entry == nullptr) {
    text = call_name_to_text(name, length).value_or(std::string());
  } else {
    const EntryView view(entry);
    std::string cached;
    {
      // Record and text are copied under one lock, so a writer holding it exclusively cannot
      // change one between the two reads.
      SharedGuard hold(current_cache_lock());
      record = view.record();
      cached = view.text();
    }
    // The caller may pass the entry's own name field, as resolve_into_binding does. The copy taken
    // under the lock then serves, and the field is not read again outside it.
    const bool own_name = name == nullptr || name == view.name();
    text = own_name ? cached : call_name_to_text(name, length).value_or(std::string());
    // A valid record is not enough: if the entry caches one name and the caller asks for another,
    // the texts differ and the search must run.
    needs_search = record == nullptr || !record->valid() || text != cached;
  }

  if (needs_search) {
    SearchResult found = search_entry(text, {}, kSearchCode);
    if (found.record == nullptr) {
      if (wants_nothing(flags, found.error)) return nothing();
      report_failure(found.error, flags, found.entry);
    }
    record = found.record;
    const bool caching = (flags & kResolveCache) != 0 || current_program_caches();
    if (entry != nullptr && caching && !text.starts_with('$')) {
      const EntryView view(entry);
      // A name longer than the entry's own cannot be kept in it.
      if (text.size() <= view.length()) {
        // The record goes in last, because call_address tests it without the lock and must not
        // find it before the text and flags are in place.
        ExclusiveGuard hold(current_cache_lock());
        view.write_text(text);
        view.set_flags(static_cast<std::uint8_t>(flags));
        view.set_record(record);
      }
    }
  }
  return address_for(record, flags, text);
}

}  // namespace

void* do_nothing_routine() { return reinterpret_cast<void*>(&do_nothing); }

ResolvedEntry resolve_entry(const char* name, std::size_t length, CallNameEntry* entry,
                            std::uint32_t flags) {
  try {
    // Memory can run out while strings are built or during the search; the exception becomes error
    // 105 here and follows the same flags as a search failure.
    return resolve_unguarded(name, length, entry, flags);
  } catch (const std::bad_alloc&) {
    if (wants_nothing(flags, 105)) return nothing();
    report_entry_error(105, "call by name");
  }
}

void* find_entry(const char* name, std::size_t length) {
  try {
    ensure_callname_runtime();
    ensure_library_entries_registered();
    auto text = call_name_to_text(name, length);
    // Unlike resolve_entry, which searches with an empty text when the conversion gives none, this
    // stops at once.
    if (!text) return nullptr;
    SearchResult found = search_entry(*text, {}, kSearchCode);
    return found.record != nullptr ? found.record->address : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace druv::rtcore

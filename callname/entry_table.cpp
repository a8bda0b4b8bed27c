/*
 * Keeps the process's entry records in hash buckets and answers searches by name.
 * search_entry_table() builds the spellings to try, find_exact_entry() walks one bucket under the
 * shared lock, and settle_record() then loads a found record if its code is still to come. The
 * load runs after the table lock is released and under the loader's own mutex. Inserting and
 * invalidating take the table lock exclusively; an invalidated record moves to the retired chain,
 * so an address cached by a caller stays readable.
 */
#include "callname/entry_table.h"

#include <cstring>
#include <new>

#include "config/tunables.h"
#include "rtbase/rt_lock.h"

namespace druv::rtcore {
namespace {

struct EntryTableState {
  RtLock lock{kLockKindDefault};
  EntryRecord* buckets[kEntryBucketCount] = {};
  EntryRecord* retired = nullptr;  // invalidated records, chained through next
  std::size_t count = 0;
};

// Constructed on first use and never destroyed: records are reachable from
// callers' caches until the process ends.
EntryTableState& table() {
  static EntryTableState* state = new EntryTableState;
  return *state;
}

// Threads that find a record with kEntryMustLoad but no loader of its own
// serialise on this one.
EntryLoader& default_loader() {
  static EntryLoader* loader = new EntryLoader;
  return *loader;
}

// Each wanted flag within the mask must be set in the record; its other flags don't matter. Asking
// for kEntryCode (0x10000) thus passes over records that carry only kEntryData, and asking for 0
// matches any flags.
bool flags_match(std::uint32_t record_flags, std::uint32_t wanted) {
  const std::uint32_t mask = wanted & kRequestFlagMask;
  return (record_flags & mask) == mask;
}

bool record_matches(const EntryRecord& record, std::string_view name, std::string_view module,
                    std::uint32_t flags) {
  if (record.name_length != name.size()) return false;
  const std::uint32_t record_flags = record.flags.load(std::memory_order_acquire);
  if ((record_flags & kEntryInvalid) != 0 || !flags_match(record_flags, flags)) return false;
  if (std::memcmp(record.name, name.data(), name.size()) != 0) return false;
  if (module.empty()) return true;
  return record.module_name != nullptr && module == record.module_name;
}

// Loads a record flagged kEntryMustLoad through its object.  Another
// thread that meets the record meanwhile sees kEntryLoading and waits on
// the loader's critical section; the loading thread itself gets the pending
// result at once.
EntryRecord* settle_record(EntryRecord* record, int* error) {
  const platform::ThreadId me = platform::current_thread_id();
  std::uint32_t flags = record->flags.load(std::memory_order_acquire);
  if ((flags & (kEntryMustLoad | kEntryLoading)) == 0) return record;
  EntryLoader& loader = record->loader != nullptr ? *record->loader : default_loader();
  // Reached when load() leads back to the same record on this thread. pending_result is still 0
  // then, so the record is returned if load() has already set its address, and otherwise the error
  // is 198.
  if ((flags & kEntryLoading) != 0 && record->owner_thread.load() == me) {
    const int pending = loader.pending_result != 0 ? loader.pending_result : 198;
    if (record->address != nullptr && loader.pending_result == 0) return record;
    if (error != nullptr) *error = pending;
    return nullptr;
  }
  platform::MutexLock guard(loader.mutex);
  // Another thread may have finished the load while this one waited for the mutex; the fresh flags
  // then show kEntryMustLoad clear and the load is not repeated.
  flags = record->flags.load(std::memory_order_acquire);
  if ((flags & kEntryMustLoad) != 0 && record->object != nullptr) {
    record->owner_thread.store(me);
    record->flags.fetch_or(kEntryLoading, std::memory_order_acq_rel);
    loader.pending_result = 0;
    const int result = record->object->load(*record);
    loader.pending_result = result;
    // A failed load leaves kEntryMustLoad set, so a later search tries again.
    std::uint32_t done = kEntryLoading;
    if (result == 0) done |= kEntryMustLoad;
    record->flags.fetch_and(~done, std::memory_order_acq_rel);
    record->owner_thread.store(0);
  }
  flags = record->flags.load(std::memory_order_acquire);
  if ((flags & (kEntryMustLoad | kEntryInvalid)) != 0) {
    if (error != nullptr) *error = loader.pending_result != 0 ? loader.pending_result : 198;
    return nullptr;
  }
  return record;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

NameRules current_name_rules() {
  return NameRules{config::switch_level('M', 0), config::case_sensitivity()};
}

std::string map_entry_characters(std::string_view name) {
  std::string mapped(name);
  for (char& c : mapped) {
    if (c == '-') c = '0';
    if (c == ' ') c = '_';
  }
  if (!mapped.empty()) {
    // The loop has already run, so a leading "-" is "0" by now and ends as "J": "-X" gives "JX",
    // and "1-TAX" gives "A0TAX".
    if (mapped[0] == '0') {
      mapped[0] = 'J';
    } else if (mapped[0] >= '1' && mapped[0] <= '9') {
      mapped[0] = static_cast<char>('A' + (mapped[0] - '1'));
    }
  }
  return mapped;
}

std::string fold_entry_name(std::string_view name, const NameRules& rules) {
  std::string folded(name);
  if (rules.case_sensitive) return folded;
  for (char& c : folded) {
    if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::string fold_module_name(std::string_view name, const NameRules& rules) {
  std::string folded(name);
  if (rules.case_sensitive) return folded;
  for (char& c : folded) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string normalise_entry_name(std::string_view name, const NameRules& rules) {
  return fold_entry_name(rules.map_characters ? map_entry_characters(name) : std::string(name),
                         rules);
}

EntryRecord* find_exact_entry(std::string_view name, std::string_view module, std::uint32_t flags) {
  EntryTableState& state = table();
  // The lock ends with this call, and the record may be invalidated right after; its memory stays,
  // as records are retired and not freed.
  SharedGuard hold(state.lock);
  for (EntryRecord* record = state.buckets[entry_bucket(name)]; record != nullptr;
       record = record->next) {
    if (record_matches(*record, name, module, flags)) return record;
  }
  return nullptr;
}

EntryRecord* search_entry_table(std::string_view name, std::string_view module, std::uint32_t flags,
                                int* error) {
  const NameRules rules = current_name_rules();
  const std::string folded_module = fold_module_name(module, rules);
  const std::string mapped = rules.map_characters ? map_entry_characters(name) : std::string(name);
  // With mapping on and case folded, "1-tax" is tried as "A0TAX" and then as "1-TAX". The second
  // form stays empty, and is skipped, when mapping changed nothing.
  const std::string forms[2] = {fold_entry_name(mapped, rules),
                                mapped != name ? fold_entry_name(name, rules) : std::string()};
  for (const std::string& form : forms) {
    if (form.empty()) continue;
    std::string_view candidate = form;
    EntryRecord* found = find_exact_entry(candidate, folded_module, flags);
    if (found == nullptr && candidate.size() > kSignificantNameLength) {
      // record_matches() compares lengths, so this finds only a record stored under exactly these
      // 30 characters, not a longer name that begins with them.
      found = find_exact_entry(candidate.substr(0, kSignificantNameLength), folded_module, flags);
    }
    if (found != nullptr) return settle_record(found, error);
  }
  return nullptr;
}

void insert_entry(EntryRecord& record) {
  EntryTableState& state = table();
  ExclusiveGuard hold(state.lock);
  EntryRecord*& head = state.buckets[entry_bucket({record.name, record.name_length})];
  // New records go to the front, so of two that match equally the newer is found first. Inserting
  // a record that is already in a bucket would overwrite its next link and break the chain.
  record.next = head;
  head = &record;
  ++state.count;
}

std::size_t invalidate_entries_of(const EntryObject* object) {
  EntryTableState& state = table();
  ExclusiveGuard hold(state.lock);
  std::size_t taken = 0;
  for (EntryRecord*& head : state.buckets) {
    EntryRecord** link = &head;
    // link is the pointer that leads to the current record, either the bucket head or the previous
    // record's next, so unlinking works alike for both.
    while (*link != nullptr) {
      EntryRecord* record = *link;
      if (record->object != object) {
        link = &record->next;
        continue;
      }
      *link = record->next;
      record->flags.fetch_or(kEntryInvalid, std::memory_order_acq_rel);
      record->next = state.retired;
      state.retired = record;
      --state.count;
      ++taken;
    }
  }
  return taken;
}

EntryRecord* make_entry_record(std::string_view name, std::string_view module, void* address,
                               EntryObject* object, std::uint32_t flags) {
  // One block holds the record and both texts: "PAY" with module "lib" takes 36 + 4 + 4 = 44
  // bytes. Without a module its one byte stays unused and module_name stays null.
  const std::size_t size = sizeof(EntryRecord) + name.size() + 1 + module.size() + 1;
  void* block = ::operator new(size, std::nothrow);
  if (block == nullptr) return nullptr;
  auto* record = new (block) EntryRecord;
  char* text = static_cast<char*>(block) + sizeof(EntryRecord);
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  record->name = text;
  record->name_length = static_cast<std::uint32_t>(name.size());
  if (!module.empty()) {
    char* module_text = text + name.size() + 1;
    std::memcpy(module_text, module.data(), module.size());
    module_text[module.size()] = '\0';
    record->module_name = module_text;
  }
  record->address = address;
  record->object = object;
  record->flags.store(flags, std::memory_order_relaxed);
  return record;
}

std::size_t entry_count() {
  EntryTableState& state = table();
  SharedGuard hold(state.lock);
  return state.count;
}

}  // namespace druv::rtcore

/*
 * Collects static entry tables in a linked list and turns their rows into records of the
 * entry-name table. Constructors only link a table while nothing is registered; registration then
 * walks the list and enters the tables not yet marked as entered. The registered flag lets later
 * callers skip the walk, and one recursive mutex guards the list and the marks. Unregistering
 * invalidates the records and clears the marks, so that the tables can be entered again.
 */
#include "rtcore/callname_entries.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/sync.h"
#include "rtcore/callname_context.h"
#include "rtcore/entry_table.h"
#include "rtcore/init_records.h"

namespace druv::rtcore {
namespace {

// The object that owns the library's entries: its calls need no
// preparation and it can always describe its entries.
class LibraryEntries final : public EntryObject {
 public:
  int prepare_call(const EntryRecord&, CallPreparation& out) override {
    out = CallPreparation{};
    return 0;
  }
  bool describe(const EntryRecord&, ModuleDescription& out) const override {
    out = ModuleDescription{nullptr, this};
    return true;
  }
  int load(EntryRecord&) override { return 0; }
};

LibraryEntries& library_object() {
  static LibraryEntries* object = new LibraryEntries;
  return *object;
}

std::atomic<bool> registered{false};

// Enters one table: its records and their names in one block.
bool enter_table(const LibraryEntry* entries) {
  // Read once for both passes: the block is sized from the first pass, so the second must produce
  // names of the same length.
  const NameRules rules = current_name_rules();
  std::size_t count = 0;
  std::size_t text_size = 0;
  for (const LibraryEntry* e = entries; e->kind != '\0'; ++e, ++count) {
    text_size += normalise_entry_name(library_entry_name(e->name), rules).size() + 1;
  }
  if (count == 0) return true;
  const std::size_t records_size = count * sizeof(EntryRecord);
  // Records come first, where the allocation is aligned for them; the name bytes behind them need
  // no alignment. Each record points into this block, so the block must outlive them.
  char* block = static_cast<char*>(::operator new(records_size + text_size, std::nothrow));
  if (block == nullptr) return false;
  char* text = block + records_size;
  for (std::size_t i = 0; i < count; ++i) {
    const LibraryEntry& e = entries[i];
    const std::string name = normalise_entry_name(library_entry_name(e.name), rules);
    std::memcpy(text, name.c_str(), name.size() + 1);
    auto* record = new (block + i * sizeof(EntryRecord)) EntryRecord;
    record->name = text;
    record->name_length = static_cast<std::uint32_t>(name.size());
    record->address = e.address;
    record->object = &library_object();
    record->flags.store(kLibraryEntryFlags | (e.kind == ' ' ? kEntryCode : kEntryData));
    insert_entry(*record);
    text += name.size() + 1;
  }
  return true;
}

void unregister_library_entries_at_exit(ThreadContext*) { unregister_library_entries(); }

}  // namespace

// The list of static tables, built during static initialisation.
struct LibraryTables {
  static LibraryEntryTable*& head() {
    // Constant initialisation makes the list empty before any table constructor runs, whichever
    // source file's statics come first.
    static constinit LibraryEntryTable* first = nullptr;
    return first;
  }
  static platform::Mutex& mutex() {
    // Recursive because the LibraryEntryTable constructor calls enter_pending() with it already
    // held.
    static platform::Mutex* m = new platform::Mutex(platform::Mutex::Kind::kRecursive);
    return *m;
  }
  // Reports lack of memory after the lock is left.
  static void enter_pending() {
    bool entered = true;
    {
      platform::MutexLock guard(mutex());
      for (LibraryEntryTable* t = head(); t != nullptr && entered; t = t->next_) {
        if (t->entered_) continue;
        entered = enter_table(t->entries_);
        t->entered_ = entered;
      }
    }
    if (!entered) report_entry_error(105, "library entry table");
  }
  static void forget_entered() {
    for (LibraryEntryTable* t = head(); t != nullptr; t = t->next_) t->entered_ = false;
  }
};

LibraryEntryTable::LibraryEntryTable(const LibraryEntry* entries) : entries_(entries) {
  platform::MutexLock guard(LibraryTables::mutex());
  next_ = LibraryTables::head();
  LibraryTables::head() = this;
  // A table constructed after registration, when the walk is already over, is entered at once.
  if (registered.load(std::memory_order_acquire)) LibraryTables::enter_pending();
}

void register_library_entries() {
  LibraryTables::enter_pending();
  // Set only after the walk, so a thread that reads true also finds the tables entered.
  registered.store(true, std::memory_order_release);
}

void ensure_library_entries_registered() {
  // Two threads may both read false; the mutex and the entered_ marks leave the second nothing to
  // do.
  if (!registered.load(std::memory_order_acquire)) register_library_entries();
}

std::string_view library_entry_name(const char* record_name) {
  std::string_view name(record_name);
  if (name.starts_with('_')) name.remove_prefix(1);
  // Only the last at sign counts: "_A@B@8" becomes "A@B".
  const std::size_t at = name.rfind('@');
  if (at != std::string_view::npos) name = name.substr(0, at);
  return name;
}

bool register_entry(std::string_view name, void* address) {
  EntryRecord* record =
      make_entry_record(normalise_entry_name(name, current_name_rules()), {}, address,
                        &library_object(), kLibraryEntryFlags | kEntryCode);
  if (record == nullptr) return false;
  insert_entry(*record);
  return true;
}

void unregister_library_entries() {
  platform::MutexLock guard(LibraryTables::mutex());
  invalidate_entries_of(&library_object());
  LibraryTables::forget_entered();
  registered.store(false, std::memory_order_release);
}

DRUV_EXIT_RECORD(unregister_library_entries_at_exit, 499);

}  // namespace druv::rtcore

/*
 * Puts the library's own entries into the entry-name table and takes them out again at exit.
 * Registration walks the static tables through enter_table(), which builds the records and inserts
 * them; register_entry() adds single code entries at run time. These records all name one shared
 * LibraryEntries object as owner, and that is how unregister_library_entries() finds them. The
 * registered flag lets ensure_library_entries_registered() skip the walk.
 */
#include "callname/callname_entries.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/sync.h"
#include "callname/callname_context.h"
#include "callname/entry_table.h"
#include "startup/program_registry.h"
#include "rtbase/init_records.h"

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
  // 0x40000211 leaves kEntryMustLoad (4) clear, so settle_record() hands these records back
  // without calling this.
  int load(EntryRecord&) override { return 0; }
};

LibraryEntries& library_object() {
  static LibraryEntries* object = new LibraryEntries;
  return *object;
}

std::atomic<bool> registered{false};

// Enters one table: its records and their names in one block.
bool enter_table(const LibraryEntry* entries) {
  const NameRules rules = current_name_rules();
  std::size_t count = 0;
  std::size_t text_size = 0;
  for (const LibraryEntry* e = entries; e->kind != '\0'; ++e, ++count) {
    // Normalisation replaces characters one for one, so the sizes counted in this pass hold for
    // the copies made in the second.
    text_size += normalise_entry_name(library_entry_name(e->name), rules).size() + 1;
  }
  if (count == 0) return true;
  const std::size_t records_size = count * sizeof(EntryRecord);
  // Records come first, then the names: two entries with names of 8 and 7 characters take 72 + 17
  // = 89 bytes, with the texts at offsets 72 and 81.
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
    // Searches on other threads can meet the record as soon as it is inserted, so its fields are
    // set before.
    insert_entry(*record);
    text += name.size() + 1;
  }
  return true;
}

void unregister_library_entries_at_exit(ThreadContext*) { unregister_library_entries(); }

void report_table_failure() { report_entry_error(105, "library entry table"); }

}  // namespace

void register_library_entries() {
  enter_library_tables(LibraryTableRegistrar{&enter_table, &report_table_failure});
  // Pairs with the acquire load below: a thread that reads true also sees the work done before
  // this store.
  registered.store(true, std::memory_order_release);
}

void ensure_library_entries_registered() {
  if (!registered.load(std::memory_order_acquire)) register_library_entries();
}

std::string_view library_entry_name(const char* record_name) {
  std::string_view name(record_name);
  if (name.starts_with('_')) name.remove_prefix(1);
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
  // Records from register_entry() go too, since they have the same owner.
  forget_library_tables([] { invalidate_entries_of(&library_object()); });
  registered.store(false, std::memory_order_release);
}

namespace {
void install_first_registration_step() { set_first_registration_step(&register_library_entries); }
}  // namespace

// Early, so that the first program registration finds the step.
DRUV_INIT_RECORD(install_first_registration_step, 1);
DRUV_EXIT_RECORD(unregister_library_entries_at_exit, 499);

}  // namespace druv::rtcore

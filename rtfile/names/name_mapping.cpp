// The name-mapping hooks, their table and lock (name_mapping.h).
#include "rtfile/names/name_mapping.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "config/environment.h"
#include "config/switches.h"
#include "config/tunables.h"
#include "platform/dynamic_loader.h"
#include "rtbase/fatal.h"
#include "rtbase/init_records.h"
#include "rtbase/rt_lock.h"
#include "rtfile/names/locate_file.h"
#include "rtfile/names/name_map_table.h"
#include "rtfile/names/path_search.h"

namespace druv::rtfile {

namespace {

// Turns a logical name into a physical one through two hooks, reached by map_name and
// map_data_file_name. mapping_hook takes the lock, has current_table rebuild the table if its
// inputs changed, splits the name and goes on to map_from_entry or map_without_entry;
// data_file_hook runs mapping_hook once or twice and may then locate the result. The fields here
// belong to the mapping lock, while the hook pointers and the discard flag are atomics that are
// set without it. name_mapping_initialise has to run before names are mapped; until then, and
// after name_mapping_finalise, they come back unchanged.
struct MappingState {
  rtcore::LockWord lock{nullptr};
  std::optional<NameMapTable> table;
  std::uint64_t fingerprint = 0;
  bool case_sensitive = false;
};

// Never destroyed: the table's block belongs to the memory manager, which
// goes down with the run-time, not with static destructors.
MappingState& state() {
  static MappingState& s = *new MappingState;
  return s;
}

std::atomic<NameMapHook> installed_name_hook{nullptr};
std::atomic<NameMapHook> installed_data_hook{nullptr};
// Set without the mapping lock by on_switch_change and environment_changed, and consumed by
// current_table, so a discard never has to wait for a mapping in progress.
std::atomic<bool> table_discarded{false};
std::atomic<bool> listener_added{false};

rtcore::RtLock& mapping_lock() {
  return rtcore::ensure_lock(state().lock, rtcore::kLockKindDefault);
}

// The size test asks for at least one character after "dd_". Or-ing 0x20 folds ASCII case, so 'D'
// (0x44) becomes 'd' (0x64), while "COB" must be in upper case. COBDATA passes this test too, so a
// new search list also changes the fingerprint.
bool is_mappable_name(std::string_view assignment) {
  if (assignment.size() > 3 && (assignment[0] | 0x20) == 'd' && (assignment[1] | 0x20) == 'd' &&
      assignment[2] == '_') {
    return true;
  }
  return assignment.starts_with("COB");
}

// FNV-1a over the strings the table is built from.
std::uint64_t fingerprint_of(const std::vector<std::string>& environment) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string& assignment : environment) {
    if (!is_mappable_name(assignment)) continue;
    for (char c : assignment) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Closes each string with a byte of its own, so that "COBA=1" followed by "COBB=2" does not
    // hash like the single string "COBA=1COBB=2".
    h = (h ^ 0xFF) * 1099511628211ull;
  }
  return h;
}

// The table, built or rebuilt as needed.  Mapping lock held.
const NameMapTable& current_table() {
  // The returned reference holds only while the caller keeps the mapping lock, because a later
  // call may replace the table.
  MappingState& s = state();
  (void)config::get_variable("COBDATA");  // refreshes the snapshot's copy
  const std::vector<std::string> environment = config::snapshot_strings();
  const std::uint64_t fingerprint = fingerprint_of(environment);
  const bool case_sensitive = config::case_sensitivity();
  // Reads and clears the flag in one step; a discard requested after this point stays pending and
  // forces a rebuild at the next call.
  const bool discarded = table_discarded.exchange(false);
  if (s.table && !discarded && fingerprint == s.fingerprint && case_sensitive == s.case_sensitive) {
    return *s.table;
  }
  // Gives the old table's block back before the new one is asked for, so the two are never held
  // together. The fingerprint and case setting are stored only once the build has succeeded.
  s.table.reset();
  s.table = NameMapTable::build(environment, case_sensitive);
  if (!s.table) rtcore::raise_runtime_error(rtcore::RuntimeError::kNoMemory, "name mapping");
  s.fingerprint = fingerprint;
  s.case_sensitive = case_sensitive;
  return *s.table;
}

bool keys_equal(std::string_view key, std::string_view name, bool case_sensitive) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (case_sensitive ? key[i] != name[i] : upper_ascii(key[i]) != upper_ascii(name[i])) {
      return false;
    }
  }
  return true;
}

// The directory that holds the library, without its final separator.
std::string runtime_directory() {
  // "/opt/lib/x.so" gives "/opt/lib" and "/x.so" gives "/", where cutting at the slash would leave
  // an empty text. An unknown path, or one without a slash, gives the current directory.
  const std::optional<std::string> path = platform::library_module_path();
  if (!path) return ".";
  const std::size_t slash = path->find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path->substr(0, slash);
}

// The parts are views into the name that was split, which must outlive them. An absent remainder
// differs from an empty one: "ABC" has none, "ABC/" has an empty one and is therefore joined or
// searched.
struct SplitName {
  bool dollar = false;
  std::string_view key;
  std::optional<std::string_view> remainder;
};

// "$DATA/sub/f.dat" gives dollar, key "DATA" and remainder "sub/f.dat"; only the first separator
// cuts. A name that starts with a separator, such as "/tmp/f", has an empty key.
SplitName split_for_mapping(std::string_view name) {
  SplitName split;
  split.dollar = !name.empty() && name[0] == '$';
  const std::string_view body = split.dollar ? name.substr(1) : name;
  const std::size_t separator = body.find_first_of("\\/");
  split.key = body.substr(0, separator);
  if (separator != std::string_view::npos) split.remainder = body.substr(separator + 1);
  return split;
}

// Stores the kind in the result and returns it as well, so both agree. A text that the FileName
// refuses turns the whole result into kUnresolvable, whatever kind was asked for.
MapKind set_text(MapResult& result, std::size_t index, std::string_view text, MapKind kind) {
  result.texts[index].clear();
  if (!result.texts[index].append(text)) return result.kind = MapKind::kUnresolvable;
  return result.kind = kind;
}

MapKind joined(MapResult& result, std::size_t index, std::string_view value,
               std::string_view remainder, MapKind kind) {
  if (!join_element(value, remainder, result.texts[index])) {
    return result.kind = MapKind::kUnresolvable;
  }
  return result.kind = kind;
}

// Only a value with a ";" goes through path_search. A single value is taken as it is, or joined
// with the remainder, without a search.
MapKind map_list_value(std::string_view value, const SplitName& split, MapResult& result,
                       bool for_output) {
  const bool is_list = value.find(';') != std::string_view::npos;
  if (!split.remainder) {
    if (!is_list) return set_text(result, 0, value, MapKind::kMapped);
    result.texts[0] = path_search({}, value, std::nullopt, for_output);
    return result.kind = MapKind::kMapped;
  }
  if (!is_list) return joined(result, 0, value, *split.remainder, MapKind::kMapped);
  result.texts[0] = path_search({}, value, split.remainder, for_output);
  return result.kind = MapKind::kMapped;
}

MapKind map_from_entry(const MapEntry& entry, std::string_view name, const SplitName& split,
                       MapResult& result, bool for_output) {
  switch (entry.kind) {
    case 0:
      if (split.dollar && split.remainder) return result.kind = MapKind::kUnresolvable;
      return set_text(result, 0, name, MapKind::kNotMapped);
    case 1:
      return map_list_value(entry.values[0], split, result, for_output);
    case 3:
      if (!split.remainder) {
        (void)set_text(result, 0, entry.values[0], MapKind::kTwoNames);
        // Stops at a first name that did not fit; otherwise storing the second would overwrite
        // kUnresolvable with kTwoNames.
        if (result.kind != MapKind::kTwoNames) return result.kind;
        return set_text(result, 1, entry.values[1], MapKind::kTwoNames);
      }
      if (joined(result, 0, entry.values[0], *split.remainder, MapKind::kTwoNames) !=
          MapKind::kTwoNames) {
        return result.kind;
      }
      return joined(result, 1, entry.values[1], *split.remainder, MapKind::kTwoNames);
    // A remainder plays no part for a redirection: the three texts are copied as stored, up to the
    // first that does not fit.
    case 2:
      for (std::size_t i = 0; i < 3; ++i) {
        if (set_text(result, i, entry.values[i], MapKind::kRedirection) != MapKind::kRedirection) {
          return result.kind;
        }
      }
      return result.kind;
    case 5:
      return set_text(result, 0, ":CI:", MapKind::kStandardInput);
    case 6:
      return set_text(result, 0, ":CO:", MapKind::kStandardOutput);
    default:
      return set_text(result, 0, ":CE:", MapKind::kStandardError);
  }
}

MapKind map_without_entry(const NameMapTable& table, std::string_view name, const SplitName& split,
                          MapResult& result, bool plain_environment, bool for_output) {
  // Names with a table entry never get here, so an entry for COBDIR wins over the library's own
  // directory. Without a remainder the directory is joined with an empty text.
  if (split.dollar && keys_equal(split.key, "COBDIR", config::case_sensitivity())) {
    return joined(result, 0, runtime_directory(), split.remainder.value_or(std::string_view{}),
                  MapKind::kMapped);
  }
  if ((plain_environment || split.dollar) && !split.key.empty()) {
    const std::optional<std::string_view> value = config::get_variable(split.key);
    // A variable set to an empty value counts as unset, and the name goes on to the COBDATA
    // search.
    if (value && !value->empty()) {
      if (!split.remainder) return set_text(result, 0, *value, MapKind::kMapped);
      // The value is searched as a list even when it holds a single element, unlike a kind 1 table
      // value, which is joined.
      result.texts[0] = path_search({}, *value, split.remainder, for_output);
      return result.kind = MapKind::kMapped;
    }
  }
  FileName whole;
  (void)whole.append(name);
  const std::size_t separator = name.find_first_of("\\/");
  // The search sees "a/b/c" as "a\b/c". The result is compared with that same form, so the
  // rewritten separator alone does not count as a find, and an unmapped name is returned with the
  // separator it came with.
  if (separator != std::string_view::npos) whole.set(separator, '\\');
  const FileName found = path_search(whole.view(), table.cobdata(), std::nullopt, for_output);
  if (found == whole) return set_text(result, 0, name, MapKind::kNotMapped);
  result.texts[0] = found;
  return result.kind = MapKind::kFromCobdata;
}

MapKind mapping_hook(std::string_view name, MapResult& result, bool plain_environment,
                     bool for_output) {
  // The result is reset before the name is read, so the name must not be a view into the same
  // result.
  result = MapResult{};
  if (name.empty() || name.size() > kMaxNameLength) {
    return set_text(result, 0, name, MapKind::kNotMapped);
  }
  rtcore::ExclusiveGuard guard(mapping_lock());
  const NameMapTable& table = current_table();
  const SplitName split = split_for_mapping(name);
  // An empty key, as in "/tmp/f" or "$", is not looked up and goes straight to the rules for names
  // without an entry.
  const MapEntry* entry = split.key.empty() ? nullptr : table.find(split.key);
  if (entry != nullptr) return map_from_entry(*entry, name, split, result, for_output);
  return map_without_entry(table, name, split, result, plain_environment, for_output);
}

MapKind data_file_hook(std::string_view name, MapResult& result, bool plain_environment,
                       bool for_output) {
  // mapping_hook takes the same lock again, so this relies on the lock being re-entrant. Holding
  // it here keeps other threads from mapping or finalising between the two passes.
  rtcore::ExclusiveGuard guard(mapping_lock());
  MapKind kind = mapping_hook(name, result, plain_environment, for_output);
  if (kind == MapKind::kMapped && result.texts[0].view().starts_with('$')) {
    MapResult again;
    const FileName first = result.texts[0];
    // With dd_X=$DATA/f the first pass gives "$DATA/f" and this one resolves DATA. It fills a
    // separate result so that the first survives when the second pass maps nothing; any other
    // outcome, kUnresolvable included, replaces it.
    if (mapping_hook(first.view(), again, plain_environment, for_output) != MapKind::kNotMapped) {
      result = again;
      kind = result.kind;
    }
  }
  // Tests the caller's name for the "$", not the mapped text, but uses the kind left by the second
  // pass. If the search does not end in kDone, the mapped text stands.
  if (kind == MapKind::kMapped && for_output && name.starts_with('$')) {
    const LocateResult located = locate_file(result.texts[0].view(), LocateMode::kNew);
    if (located.status == LocateStatus::kDone) result.texts[0] = located.name;
  }
  return kind;
}

void on_switch_change() { table_discarded.store(true); }

}  // namespace

// The hook is loaded once into a local, so name_mapping_finalise clearing it between the test and
// the call cannot lead to a call through null.
MapKind map_name(std::string_view name, MapResult& result, bool plain_environment,
                 bool for_output) {
  const NameMapHook hook = installed_name_hook.load();
  if (hook != nullptr) return hook(name, result, plain_environment, for_output);
  result = MapResult{};
  return set_text(result, 0, name, MapKind::kNotMapped);
}

MapKind map_data_file_name(std::string_view name, MapResult& result, bool plain_environment,
                           bool for_output) {
  const NameMapHook hook = installed_data_hook.load();
  if (hook != nullptr) return hook(name, result, plain_environment, for_output);
  result = MapResult{};
  return set_text(result, 0, name, MapKind::kNotMapped);
}

NameMapHook name_mapping_hook() { return installed_name_hook.load(); }
NameMapHook data_file_mapping_hook() { return installed_data_hook.load(); }

// The lock is created before the hooks are published, so the first mapping finds it ready. The
// exchange keeps a repeated start-up from adding the listener twice, as name_mapping_finalise does
// not remove it.
void name_mapping_initialise() {
  (void)mapping_lock();
  if (!listener_added.exchange(true)) config::add_switch_listener(on_switch_change);
  installed_name_hook.store(mapping_hook);
  installed_data_hook.store(data_file_hook);
}

void name_mapping_finalise() {
  // Clearing the hooks first sends new calls down the unmapped path; taking the lock then waits
  // for a mapping in progress before its table is released.
  installed_name_hook.store(nullptr);
  installed_data_hook.store(nullptr);
  rtcore::ExclusiveGuard guard(mapping_lock());
  state().table.reset();
}

void environment_changed() { table_discarded.store(true); }

namespace {
DRUV_INIT_RECORD(name_mapping_initialise, 200);
void finalise_at_exit(rtcore::ThreadContext*) { name_mapping_finalise(); }
DRUV_EXIT_RECORD(finalise_at_exit, 200);
}  // namespace

}  // namespace druv::rtfile

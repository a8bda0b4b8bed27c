/*
 * Finds an entry among the symbols already in the process or in shared objects loaded from the
 * program search path, and enters what it finds into the entry-name table. Both searchers check
 * that table again under the disk lock before loading, then share one routine that goes through
 * directories, file names and symbol names in turn. Loaded modules are owned by the disk state,
 * while the table's records only point to them, so a release must cut those references before the
 * object is closed. The search path is built on first use under a lock of its own.
 */
#include "callname/searchers_disk.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "config/environment.h"
#include "config/tunables.h"
#include "platform/dynamic_loader.h"
#include "platform/sync.h"
#include "callname/callname_binding.h"
#include "callname/entry_table.h"

namespace druv::rtcore {
namespace {

// Entries found among the symbols already in the process.
class ProcessSymbols final : public EntryObject {
 public:
  int prepare_call(const EntryRecord&, CallPreparation& out) override {
    out = CallPreparation{};
    return 0;
  }
  bool describe(const EntryRecord&, ModuleDescription& out) const override {
    // The null name marks symbols that belong to no loaded module.
    out = ModuleDescription{nullptr, this};
    return true;
  }
  // The record received its address when it was made, so nothing is left to load.
  int load(EntryRecord&) override { return 0; }
};

// A shared object loaded from the program search path.
class LoadedModule final : public EntryObject {
 public:
  // `name` is expected in folded form, because release_loaded_module compares it with a folded
  // name.
  LoadedModule(platform::SharedObject object, std::string name)
      : object_(std::move(object)), name_(std::move(name)) {}

  int prepare_call(const EntryRecord&, CallPreparation& out) override {
    out = CallPreparation{};
    return 0;
  }
  bool describe(const EntryRecord&, ModuleDescription& out) const override {
    // The pointer refers to this object's own string and is valid only while the module exists.
    out = ModuleDescription{name_.c_str(), this};
    return true;
  }
  int load(EntryRecord&) override { return 0; }

  const platform::SharedObject& object() const { return object_; }
  const std::string& name() const { return name_; }

 private:
  platform::SharedObject object_;
  std::string name_;
};

// Entry records hold plain pointers to these modules; owning them through unique_ptr keeps those
// addresses fixed when a vector grows. Only `modules` is searched on release, so an object in
// `forwarded` stays open.
struct DiskState {
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  std::vector<std::unique_ptr<LoadedModule>> modules;    // found by the disk search
  std::vector<std::unique_ptr<LoadedModule>> forwarded;  // of the forwarding entries
  ProcessSymbols process_symbols;
};

// Never deleted, so static destruction does not close objects whose code may still be called
// during exit.
DiskState& disk() {
  static DiskState* state = new DiskState;
  return *state;
}

struct PathState {
  platform::Mutex mutex;
  bool built = false;
  std::vector<std::string> directories;
};

PathState& path_state() {
  static PathState* state = new PathState;
  return *state;
}

std::atomic<ProgramNameMapper> name_mapper{nullptr};

// "/opt/rt/librt.so" gives "/opt/rt" and "/librt.so" gives "/". A missing path or one without a
// slash gives an empty string, which add_unique later drops.
std::string directory_of(const std::optional<std::string>& path) {
  if (!path) return {};
  const std::size_t slash = path->rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path->substr(0, slash);
}

// A variable that is set but empty counts as unset, so an empty COBPATH also leads to COBPATH=.
// being set.
std::optional<std::string> variable(std::string_view name) {
  auto value = config::get_variable(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

// An empty directory yields the file name alone, without a leading slash that would make it
// absolute.
std::string join_path(std::string_view directory, std::string_view file) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined += file;
  return joined;
}

// A relative path such as "sub/x" does not qualify and is appended to each directory of the search
// path instead.
bool stands_as_given(std::string_view path) {
  return path.starts_with('/') || path.starts_with("./") || path.starts_with("../");
}

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string ascii_case(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// Keeps the first occurrence, so an item's place in the search order is set by whichever source
// named it first.
void add_unique(std::vector<std::string>& list, std::string item) {
  if (item.empty()) return;
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// The symbol names tried for an entry: its stored form, then as written.
std::vector<std::string> symbol_candidates(std::string_view entry) {
  std::vector<std::string> names;
  add_unique(names, normalise_entry_name(entry, current_name_rules()));
  add_unique(names, std::string(entry));
  return names;
}

// The code flag is tested first and wins if both are set. With neither, code and data symbols both
// qualify, but kOther does not.
bool kind_wanted(platform::SymbolKind kind, std::uint32_t flags) {
  if ((flags & kEntryCode) != 0) return kind == platform::SymbolKind::kCode;
  if ((flags & kEntryData) != 0) return kind == platform::SymbolKind::kData;
  return kind != platform::SymbolKind::kOther;
}

// Callers pass only kinds that kind_wanted accepted, so anything other than code is data here.
std::uint32_t record_flags_for(platform::SymbolKind kind) {
  return kind == platform::SymbolKind::kCode ? kEntryCode : kEntryData;
}

// Enters a found symbol into the entry-name table.
SearchReply record_symbol(std::string_view entry, std::string_view module, void* address,
                          platform::SymbolKind kind, EntryObject* object) {
  // One copy of the rules serves both the entry and the module name, so the two halves of the
  // record's key are formed alike.
  const NameRules rules = current_name_rules();
  EntryRecord* record =
      make_entry_record(normalise_entry_name(entry, rules), fold_module_name(module, rules),
                        address, object, record_flags_for(kind));
  if (record == nullptr) return SearchReply{nullptr, kSearchFailed, 105};
  insert_entry(*record);
  return SearchReply{record};
}

// The directories searched for a program whose name has `path`.
std::vector<std::string> search_directories(const std::string& path) {
  if (stands_as_given(path)) return {path};
  std::vector<std::string> directories;
  // With directories /a and /b, path "sub" gives /a/sub and /b/sub; an empty path gives /a and /b
  // themselves.
  for (const std::string& directory : program_search_path()) {
    directories.push_back(path.empty() ? directory : join_path(directory, path));
  }
  return directories;
}

// A hit whose `module` is null means that memory ran out after the symbol was found; callers must
// check for it before using the address.
struct FileHit {
  std::unique_ptr<LoadedModule> module;
  void* address = nullptr;
  platform::SymbolKind kind = platform::SymbolKind::kOther;
};

// Loads the first candidate file of `program` that defines one of `symbols`.
// `load_failed` is set when a candidate existed but could not be loaded.
std::optional<FileHit> load_program_file(const std::string& path, std::string_view program,
                                         const std::vector<std::string>& symbols,
                                         std::uint32_t flags, bool& load_failed) {
  for (const std::string& directory : search_directories(path)) {
    for (const std::string& file : program_file_candidates(directory, program)) {
      if (!platform::is_regular_file(file)) continue;
      auto object = platform::SharedObject::open(file, platform::SharedObject::Scope::kLocal);
      if (!object) {
        // A file that cannot be loaded does not stop the loop, since a later candidate may still
        // serve. The flag matters only if none does.
        load_failed = true;
        continue;
      }
      // An object that defines none of the symbols, or only ones of the wrong kind, is dropped at
      // the end of this pass and the next file is tried.
      for (const std::string& symbol : symbols) {
        auto found = object->find_own_symbol(symbol.c_str());
        if (!found || !kind_wanted(found->kind, flags)) continue;
        // The module takes over the open object, which keeps the found address valid after this
        // function returns.
        auto module = std::unique_ptr<LoadedModule>(new (std::nothrow) LoadedModule(
            std::move(*object), fold_module_name(program, current_name_rules())));
        if (!module) return FileHit{};
        return FileHit{std::move(module), found->address, found->kind};
      }
    }
  }
  return std::nullopt;
}

// The file part of the disk search (also used for mapped "$" names).
SearchReply search_files(const ParsedName& name, std::uint32_t flags) {
  // An unqualified name is both program and entry: PAY is looked for in files named after PAY.
  // With a module given, the file is named after the module. The caller must hold the disk lock,
  // because a hit is added to the shared module list.
  const std::string& program = name.module.empty() ? name.entry : name.module;
  bool load_failed = false;
  auto hit =
      load_program_file(name.path, program, symbol_candidates(name.entry), flags, load_failed);
  if (hit) {
    if (!hit->module) return SearchReply{nullptr, kSearchFailed, 105};
    LoadedModule* module = hit->module.get();
    SearchReply reply = record_symbol(name.entry, module->name(), hit->address, hit->kind, module);
    // Ownership passes to the disk state only once a record exists. If making the record failed,
    // the module is destroyed with `hit` on return.
    if (reply.record != nullptr) disk().modules.push_back(std::move(hit->module));
    return reply;
  }
  // Error 198 tells a file that was there but would not load from a program that was not found at
  // all.
  if (load_failed) return SearchReply{nullptr, kSearchFailed, 198};
  return SearchReply{nullptr, kSearchNotFound};
}

SearchReply search_process(const ParsedName& name, std::uint32_t flags) {
  for (const std::string& symbol : symbol_candidates(name.entry)) {
    auto found = platform::find_process_symbol(symbol.c_str());
    if (!found || !kind_wanted(found->kind, flags)) continue;
    // The record gets an empty module name, and all such records share the one process_symbols
    // object.
    return record_symbol(name.entry, {}, found->address, found->kind, &disk().process_symbols);
  }
  return SearchReply{nullptr, kSearchNotFound};
}

}  // namespace

// The list /a b;"/c d":/e gives "/a", "/c d" and "/e": the unquoted space ends the first element
// and "b" is discarded, while the quoted space is kept. After an unclosed quote, separators are
// taken as ordinary text up to the end.
std::vector<std::string> split_path_list(std::string_view list) {
  std::vector<std::string> elements;
  std::string element;
  bool quoted = false;
  bool ended = false;  // a space outside quotes ended the element
  auto finish = [&] {
    // Overlong elements are cut to the limit rather than rejected.
    if (element.size() > kMaxEntryNameLength) element.resize(kMaxEntryNameLength);
    if (!element.empty()) elements.push_back(element);
    element.clear();
    ended = false;
  };
  for (char c : list) {
    if (!quoted && (c == ';' || c == ':')) {
      finish();
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ' ') {
      // Spaces before an element has any text are skipped and do not end it.
      ended = !element.empty() || ended;
    } else if (!ended) {
      element.push_back(c);
    }
  }
  // The last element has no separator after it, so it is finished here.
  finish();
  return elements;
}

// Pure planning: the environment change is only reported in the result, and the caller carries it
// out. With order 4, COBPATH "/p:/q", main executable directory "/p" and calling program directory
// "/l", the result is /p, /q, /l, because the second "/p" is dropped.
SearchPathPlan plan_program_search_path(const SearchPathInputs& inputs) {
  // An order outside 1 to 4 is treated as 4.
  const int order = inputs.order >= 1 && inputs.order <= 4 ? inputs.order : 4;
  SearchPathPlan plan;
  auto& dirs = plan.directories;
  if (order == 2) add_unique(dirs, inputs.calling_program_directory);
  if (order == 3) add_unique(dirs, inputs.runtime_directory);
  if (inputs.cobpath) {
    for (std::string& d : split_path_list(*inputs.cobpath)) add_unique(dirs, std::move(d));
  }
  plan.set_cobpath_dot = order != 3 && !inputs.cobpath;
  if (order == 4) add_unique(dirs, inputs.main_executable_directory);
  if (order == 1 || order == 4) add_unique(dirs, inputs.calling_program_directory);
  if (inputs.cobdir) {
    for (std::string& d : split_path_list(*inputs.cobdir)) add_unique(dirs, std::move(d));
  }
  return plan;
}

// The reference is used after the lock is released. That works because the vector, once built,
// changes only through forget_program_search_path_for_testing.
const std::vector<std::string>& program_search_path() {
  PathState& state = path_state();
  platform::MutexLock guard(state.mutex);
  if (!state.built) {
    SearchPathInputs inputs;
    inputs.order = config::program_search_order();
    inputs.cobpath = variable("COBPATH");
    inputs.cobdir = variable("COBDIR");
    const std::string library_directory = directory_of(platform::library_module_path());
    inputs.runtime_directory = library_directory;
    inputs.calling_program_directory = library_directory;
    inputs.main_executable_directory = directory_of(platform::main_executable_path());
    SearchPathPlan plan = plan_program_search_path(inputs);
    // The plan was made from the value read earlier, so this setting does not alter the
    // directories stored below.
    if (plan.set_cobpath_dot) (void)config::set_variable("COBPATH", ".");
    state.directories = std::move(plan.directories);
    state.built = true;
  }
  return state.directories;
}

// Empties the very vector that program_search_path hands out by reference, so no other thread may
// be reading the path at this time.
void forget_program_search_path_for_testing() {
  PathState& state = path_state();
  platform::MutexLock guard(state.mutex);
  state.built = false;
  state.directories.clear();
}

// "Pay" in /a gives Pay.so, libPay.so, pay.so, libpay.so, PAY.so and libPAY.so, in that order.
// "PAY" gives only four files, as its upper-case form repeats the first base.
std::vector<std::string> program_file_candidates(std::string_view directory,
                                                 std::string_view program) {
  std::vector<std::string> bases;
  add_unique(bases, std::string(program));
  add_unique(bases, ascii_case(program, false));
  add_unique(bases, ascii_case(program, true));
  std::vector<std::string> files;
  for (const std::string& base : bases) {
    add_unique(files, join_path(directory, base + ".so"));
    add_unique(files, join_path(directory, "lib" + base + ".so"));
  }
  return files;
}

// A default reply means go on, so a name without "$", a missing mapper or an unmapped name passes
// to the next searcher.
SearchReply search_mapped_name(const ParsedName& name, std::uint32_t flags) {
  if (!name.text.starts_with('$')) return SearchReply{};
  ProgramNameMapper mapper = name_mapper.load(std::memory_order_acquire);
  if (mapper == nullptr) return SearchReply{};
  const ProgramNameMapping mapping = mapper(name.text);
  if (mapping.kind == -1) return SearchReply{nullptr, kSearchFailed, 198};
  // A result that still begins with "$" counts as unmapped; it is not mapped a second time.
  if (mapping.kind != 1 || mapping.name.starts_with('$')) return SearchReply{};
  ParsedName mapped;
  if (parse_call_name(mapping.name, mapped) != 0) return SearchReply{nullptr, kSearchFailed, 198};
  // The mapping replaces the name only; the module qualifier of the request is carried over.
  mapped.module = name.module;
  DiskState& state = disk();
  platform::MutexLock guard(state.mutex);
  // The table searcher is given the original "$" name, so an entry already recorded under the
  // mapped name has to be found here, or its file would be loaded again.
  if (EntryRecord* known = search_entry_table(mapped.entry, mapped.module, flags)) {
    return SearchReply{known};
  }
  return search_files(mapped, flags);
}

SearchReply search_disk(const ParsedName& name, std::uint32_t flags) {
  // An unmapped "$" name is not a file name: it would be taken relative to
  // the current directory.
  if (name.text.starts_with('$')) return SearchReply{};
  DiskState& state = disk();
  platform::MutexLock guard(state.mutex);
  // Another thread may have loaded it while this one waited.
  if (EntryRecord* known = search_entry_table(name.entry, name.module, flags)) {
    return SearchReply{known};
  }
  // Only a bare name may be met by a symbol already in the process; a path or a module asks for a
  // particular file. A miss falls through to the files, while a failure is returned at once.
  if (name.path.empty() && name.module.empty()) {
    SearchReply reply = search_process(name, flags);
    if (reply.record != nullptr || reply.status == kSearchFailed) return reply;
  }
  return search_files(name, flags);
}

// The release store pairs with the acquire load in search_mapped_name, so data the installing
// thread prepared beforehand is visible to the mapper on other threads. Passing null turns mapping
// off.
void set_program_name_mapper(ProgramNameMapper mapper) {
  name_mapper.store(mapper, std::memory_order_release);
}

// Does not look for a copy opened earlier: each successful call adds a module to `forwarded`,
// which keeps the returned address valid.
void* load_module_entry(std::string_view module, std::string_view entry) {
  DiskState& state = disk();
  platform::MutexLock guard(state.mutex);
  const std::vector<std::string> symbols = symbol_candidates(entry);
  bool load_failed = false;
  auto hit = load_program_file(std::string(), module, symbols, kEntryCode, load_failed);
  // A missing file, a failed load and a memory shortage all come back as null; the caller cannot
  // tell them apart.
  if (!hit || !hit->module) return nullptr;
  void* address = hit->address;
  state.forwarded.push_back(std::move(hit->module));
  return address;
}

bool release_loaded_module(std::string_view module) {
  const std::string folded = fold_module_name(module, current_name_rules());
  // Declared outside the block so that the module outlives the disk lock and can be closed after
  // its bindings are released.
  std::unique_ptr<LoadedModule> released;
  {
    DiskState& state = disk();
    platform::MutexLock guard(state.mutex);
    auto it = std::find_if(state.modules.begin(), state.modules.end(),
                           [&](const auto& m) { return m->name() == folded; });
    if (it == state.modules.end()) return false;
    released = std::move(*it);
    state.modules.erase(it);
    // Done while the lock is still held, so a search waiting for it cannot pick up a record that
    // points to the departing module.
    invalidate_entries_of(released.get());
  }
  // Outside the disk lock: a stub that is binding holds the binding lock
  // while it searches, which takes the disk lock.
  release_bindings_of_module(released.get());
  // Must come last: until the bindings are released, they may still lead into the object's code.
  released.reset();  // closes the object
  return true;
}

}  // namespace druv::rtcore

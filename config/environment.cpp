// The environment snapshot: the copy of the process environment with
// upper-cased names, and the get and set operations that keep it current.
//
// Invariants, under the environment lock:
//   1. `entries` ends with a null pointer; every other element points at a
//      NUL-terminated "NAME=value" text in `block` or in `texts`.
//   2. Texts are never changed or released once stored, so a value handed out
//      stays valid; a changed variable gets a new text.
//   3. A name part is upper-cased unless the text begins with "=".
#include "config/environment.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "config/process_env.h"
#include "config/setup.h"
#include "platform/current_dir.h"
#include "platform/env.h"

namespace druv::config {
namespace {

struct Snapshot {
  bool built = false;
  std::unique_ptr<char[]> block;  // the copy taken when the snapshot was built
  std::vector<const char*> entries{nullptr};
  std::vector<std::unique_ptr<char[]>> texts;  // texts stored since
  // Storage of snapshots dropped by a test reset, kept so that values handed
  // out from them stay valid.
  std::vector<std::unique_ptr<char[]>> retired;
};

Snapshot& snapshot() {
  static Snapshot* instance = new Snapshot();  // lives until the process ends
  return *instance;
}

std::string upper_entry(const std::string& entry) {
  if (!entry.empty() && entry.front() == '=') return entry;
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos) return upper_name(entry);
  return upper_name(std::string_view(entry).substr(0, equals)) + entry.substr(equals);
}

void build_locked(Snapshot& s) {
  if (s.built) return;
  std::vector<std::string> strings;
  std::size_t size = 0;
  for (const std::string& entry : platform::environment_strings()) {
    strings.push_back(upper_entry(entry));
    size += strings.back().size() + 1;
  }
  s.block = std::make_unique<char[]>(size + 1);
  std::vector<const char*> entries;
  char* next = s.block.get();
  for (const std::string& entry : strings) {
    std::memcpy(next, entry.c_str(), entry.size() + 1);
    entries.push_back(next);
    next += entry.size() + 1;
  }
  entries.push_back(nullptr);
  s.entries = std::move(entries);
  s.built = true;
}

// The entry whose name part is exactly `name`, or the terminating position.
std::size_t find_entry(const Snapshot& s, std::string_view name) {
  std::size_t i = 0;
  for (; s.entries[i] != nullptr; ++i) {
    const char* entry = s.entries[i];
    if (std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=') break;
  }
  return i;
}

const char* store_text(Snapshot& s, std::string_view name, std::string_view value) {
  auto text = std::make_unique<char[]>(name.size() + value.size() + 2);
  std::memcpy(text.get(), name.data(), name.size());
  text[name.size()] = '=';
  std::memcpy(text.get() + name.size() + 1, value.data(), value.size());
  text[name.size() + 1 + value.size()] = '\0';
  s.texts.push_back(std::move(text));
  return s.texts.back().get();
}

// Records NAME=value in the snapshot and returns the stored value.  An equal
// value keeps the stored text.  Caller holds the environment lock.
const char* set_snapshot_entry(std::string_view name, std::string_view value) {
  Snapshot& s = snapshot();
  build_locked(s);
  const std::size_t i = find_entry(s, name);
  if (s.entries[i] != nullptr) {
    const char* stored = s.entries[i] + name.size() + 1;
    if (std::string_view(stored) == value) return stored;
    s.entries[i] = store_text(s, name, value);
    return s.entries[i] + name.size() + 1;
  }
  // A new entry: a pointer array one longer replaces the old one.
  std::vector<const char*> grown;
  grown.reserve(s.entries.size() + 1);
  grown.assign(s.entries.begin(), s.entries.end() - 1);
  grown.push_back(store_text(s, name, value));
  grown.push_back(nullptr);
  s.entries.swap(grown);
  return s.entries[s.entries.size() - 2] + name.size() + 1;
}

bool acceptable_name(std::string_view name) {
  return !name.empty() && name.find('=', 1) == std::string_view::npos;
}

}  // namespace

platform::Mutex& environment_lock() {
  static platform::Mutex* lock = new platform::Mutex(platform::Mutex::Kind::kRecursive);
  return *lock;
}

void build_environment_snapshot() {
  platform::MutexLock hold(environment_lock());
  build_locked(snapshot());
}

std::optional<std::string_view> get_variable(std::string_view name) {
  if (!acceptable_name(name)) return std::nullopt;
  ensure_set_up();
  platform::MutexLock hold(environment_lock());
  const std::string upper = upper_name(name);
  std::optional<std::string> value = process_value(upper);
  if (!value) return std::nullopt;
  return std::string_view(set_snapshot_entry(upper, *value));
}

int set_variable(std::string_view name, std::string_view value) {
  if (!acceptable_name(name)) return -1;
  ensure_set_up();
  platform::MutexLock hold(environment_lock());
  if (!set_process_variable(name, value)) return -1;
  set_snapshot_entry(upper_name(name), value);
  return 0;
}

int set_variable(std::string_view assignment) {
  const std::size_t equals = assignment.find('=', 1);
  if (equals == std::string_view::npos) return -1;
  return set_variable(assignment.substr(0, equals), assignment.substr(equals + 1));
}

std::vector<std::string> snapshot_strings() {
  ensure_set_up();
  platform::MutexLock hold(environment_lock());
  Snapshot& s = snapshot();
  build_locked(s);
  std::vector<std::string> strings;
  for (std::size_t i = 0; s.entries[i] != nullptr; ++i) strings.emplace_back(s.entries[i]);
  return strings;
}

int change_directory(const char* path) {
  if (!platform::change_current_directory(path)) {
    errno = 2;
    return -1;
  }
  return 0;
}

void drop_environment_snapshot_for_testing() {
  platform::MutexLock hold(environment_lock());
  Snapshot& s = snapshot();
  if (s.block) s.retired.push_back(std::move(s.block));
  for (auto& text : s.texts) s.retired.push_back(std::move(text));
  s.texts.clear();
  s.entries.assign(1, nullptr);
  s.built = false;
}

}  // namespace druv::config

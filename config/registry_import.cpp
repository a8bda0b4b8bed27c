// Import of environment settings from the registry into the process
// environment, once per process tree.  Runs during start-up, before the
// environment snapshot is built and before other threads use the run-time;
// it holds the environment lock while it changes the environment.
//
// Order (a later step overwrites an earlier one unless said otherwise):
//   1. COBREG_PARSED reading exactly "True" is the guard: a process of this
//      tree has imported already.
//   2. The root key Software\Orbis Vanta, under HKEY_LOCAL_MACHINE, else
//      under HKEY_CURRENT_USER; neither: stop.
//   3. Root\Environment, not overwriting variables already set.
//   4. Root\Tessaline\<version>; missing: stop.
//   5. <version>\COBOL\<version>\Environment, then <version>\COBOL\Environment
//      (unless guarded).  Guarded: stop.
//   6. Every other subkey S of <version> (not COBOL or Environment): the
//      Environment of S\<its Version value>, then S\Environment.
//   7. COBREG_PARSED set to "True".
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "config/environment.h"
#include "config/process_env.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace druv::config {
namespace {

using platform::RegistryKey;
using platform::RegistryResult;
using platform::RegistryValue;

constexpr const char* kGuardName = "COBREG_PARSED";
constexpr std::string_view kGuardValue = "True";
constexpr const char* kRootPath = "Software\\Orbis Vanta";
// The run-time's version word: low byte major, second byte minor.
constexpr unsigned kRuntimeVersionWord = 0x0003;

constexpr std::size_t kValueNameCapacity = 260;
constexpr std::size_t kValueDataCapacity = 1024;
constexpr std::size_t kKeyNameCapacity = 260;
constexpr std::size_t kVersionValueCapacity = 30;
constexpr std::size_t kExpansionBufferSize = 1024;

std::string version_string() {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(kRuntimeVersionWord & 0xFF),
                static_cast<int>((kRuntimeVersionWord >> 8) & 0xFF));
  return text;
}

// The guard is read into a 5-byte buffer: only "True" itself fits and counts.
bool guard_set() {
  std::optional<std::string> value = platform::get_env(kGuardName);
  return value && *value == kGuardValue;
}

// Expands %NAME% references against the process environment into `out`;
// a reference to an undefined variable, or a lone "%", stays as written.
// Returns the size the whole expansion needs, its NUL included; `out` holds
// it only when that size fits.
std::size_t expand_into(std::string_view text, std::span<char> out) {
  std::size_t needed = 0;
  const auto put = [&](std::string_view piece) {
    for (char c : piece) {
      if (needed < out.size()) out[needed] = c;
      ++needed;
    }
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    put(text.substr(pos, open - pos));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      pos = open;
      break;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = process_value(name);
    if (value) {
      put(*value);
      pos = close + 1;
    } else {
      put("%");
      pos = open + 1;
    }
  }
  put(text.substr(pos));
  if (needed < out.size()) out[needed] = '\0';
  return needed + 1;
}

// Expands `text`, starting with the fixed 1,024-byte buffer and moving to a
// larger heap buffer whenever the expansion does not fit.
std::string expand(std::string_view text) {
  std::array<char, kExpansionBufferSize> fixed;
  std::vector<char> heap;
  std::span<char> buffer(fixed);
  for (;;) {
    const std::size_t needed = expand_into(text, buffer);
    if (needed <= buffer.size()) return std::string(buffer.data(), needed - 1);
    heap.assign(needed, '\0');
    buffer = std::span<char>(heap);
  }
}

// Sets every value of `key` as a variable, in order, until the first value
// that cannot be read.
void import_values(const RegistryKey& key, bool overwrite) {
  for (std::uint32_t index = 0;; ++index) {
    RegistryValue value;
    if (key.enum_value(index, kValueNameCapacity, kValueDataCapacity, value) != RegistryResult::kOk)
      return;
    if (!overwrite && process_name_of(value.name)) continue;
    const std::string data =
        value.type == platform::RegistryType::kExpandString ? expand(value.data) : value.data;
    (void)set_process_variable(value.name, data);  // a name the system refuses is skipped
  }
}

void import_environment_of(const RegistryKey& key, bool overwrite) {
  if (std::optional<RegistryKey> environment = key.open_subkey("Environment"))
    import_values(*environment, overwrite);
}

// Step 5.  False when the import stops here.
bool import_cobol(const RegistryKey& version_key, const std::string& version, bool guarded) {
  if (std::optional<RegistryKey> cobol = version_key.open_subkey("COBOL")) {
    if (std::optional<RegistryKey> cobol_version = cobol->open_subkey(version))
      if (!guarded) import_environment_of(*cobol_version, true);
    if (!guarded) import_environment_of(*cobol, true);
  }
  return !guarded;
}

// Step 6 for subkey S.
void import_product(const RegistryKey& product) {
  RegistryValue version;
  if (product.query_value("Version", kVersionValueCapacity, version) == RegistryResult::kOk)
    if (std::optional<RegistryKey> product_version = product.open_subkey(version.data))
      import_environment_of(*product_version, true);
  import_environment_of(product, true);
}

void import_products(const RegistryKey& version_key) {
  for (std::uint32_t index = 0;; ++index) {
    std::string name;
    if (version_key.enum_subkey(index, kKeyNameCapacity, name) != RegistryResult::kOk) return;
    if (same_name_ignoring_case(name, "COBOL") || same_name_ignoring_case(name, "Environment"))
      continue;
    if (std::optional<RegistryKey> product = version_key.open_subkey(name))
      import_product(*product);
  }
}

std::optional<RegistryKey> open_root() {
  if (auto root = RegistryKey::open(platform::RegistryRoot::kLocalMachine, kRootPath)) return root;
  return RegistryKey::open(platform::RegistryRoot::kCurrentUser, kRootPath);
}

}  // namespace

void import_registry_environment() {
  platform::MutexLock hold(environment_lock());
  const bool guarded = guard_set();
  std::optional<RegistryKey> root = open_root();
  if (!root) return;
  import_environment_of(*root, false);
  const std::string version = version_string();
  std::optional<RegistryKey> version_key = root->open_subkey("Tessaline\\" + version);
  if (!version_key) return;
  if (!import_cobol(*version_key, version, guarded)) return;
  import_products(*version_key);
  (void)platform::set_env(kGuardName, std::string(kGuardValue));
}

}  // namespace druv::config

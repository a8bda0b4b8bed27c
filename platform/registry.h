// The registry stand-in: a read-only text file that holds keys and values the
// way a system registry does, so that the environment import reads it with
// the usual operations (open key, enumerate subkeys and values by index,
// query a value).  The file format and its location are described in
// docs/registry.md: sections "[HKEY_LOCAL_MACHINE\path\of\key]" and
// "NAME=value" lines, a value optionally starting with the type prefix
// "string:" or "expand:".  The file is named by DRUV_REGISTRY, else
// /etc/druv/registry.ini; without a readable file there is no registry and
// every key open fails.
//
// Key names compare case-insensitively (ASCII); value names too.  String
// data is measured as a registry stores it: the text plus its terminating
// NUL.  Each open of a root key reads the file once; the keys opened from it
// share that read-only copy.  Keys may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace druv::platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

enum class RegistryType : std::uint32_t { kString = 1, kExpandString = 2 };

enum class RegistryResult {
  kOk,
  kNotFound,     // no such value
  kMoreData,     // a name or the data does not fit the capacity given
  kNoMoreItems,  // the index is past the last subkey or value
};

struct RegistryValue {
  std::string name;
  RegistryType type = RegistryType::kString;
  std::string data;  // without the terminating NUL
};

// The environment variable naming the registry file, and the system file
// used when it is not set.
inline constexpr const char* kRegistryFileVariable = "DRUV_REGISTRY";
inline constexpr const char* kSystemRegistryFile = "/etc/druv/registry.ini";

class RegistryKey {
 public:
  struct Tree;
  struct Node;

  // Opens `path` (components separated by "\") under `root`; none when the
  // registry or the key does not exist.
  static std::optional<RegistryKey> open(RegistryRoot root, std::string_view path);

  std::optional<RegistryKey> open_subkey(std::string_view path) const;

  // The name of subkey `index` (0 upwards, in file order).  kMoreData when
  // the name and its NUL need more than `name_capacity` characters.
  [[nodiscard]] RegistryResult enum_subkey(std::uint32_t index, std::size_t name_capacity,
                                           std::string& name) const;

  // Value `index` (0 upwards, in file order).  kMoreData when the name and
  // its NUL need more than `name_capacity` characters or the data (with its
  // NUL) more than `data_capacity` bytes.
  [[nodiscard]] RegistryResult enum_value(std::uint32_t index, std::size_t name_capacity,
                                          std::size_t data_capacity, RegistryValue& value) const;

  // The value named `name`; kNotFound or kMoreData (data over `data_capacity`).
  [[nodiscard]] RegistryResult query_value(std::string_view name, std::size_t data_capacity,
                                           RegistryValue& value) const;

 private:
  RegistryKey(std::shared_ptr<const Tree> tree, const Node* node)
      : tree_(std::move(tree)), node_(node) {}

  std::shared_ptr<const Tree> tree_;
  const Node* node_;
};

// Where the registry is read from: the value of DRUV_REGISTRY when set and
// not empty, else the system file.
std::string registry_file_path();

}  // namespace druv::platform

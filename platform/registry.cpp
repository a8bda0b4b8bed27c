// The registry stand-in: reads the registry file into a tree of keys and
// answers the key and value queries from it.  See registry.h and
// docs/registry.md.
#include "platform/registry.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <vector>

namespace druv::platform {

// Children are borrowed pointers to nodes that the tree owns. Both lists keep the order of first
// appearance in the file, and the enumeration indexes count along it.
struct RegistryKey::Node {
  std::string name;
  std::vector<const Node*> children;
  std::vector<RegistryValue> values;
};

// Owns every node that a key can point to. Copying a tree would leave the child pointers aimed at
// the old one, so it is built once and then shared through a shared_ptr.
struct RegistryKey::Tree {
  // Indexed by the numeric value of RegistryRoot.
  Node roots[2];
  std::deque<Node> nodes;  // every key below the roots; a deque keeps addresses
};

namespace {

using Node = RegistryKey::Node;
using Tree = RegistryKey::Tree;

// Folds only A to Z, whatever the locale; other bytes, including those of UTF-8 letters, must
// match exactly.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits a key path at "\" and drops empty components.
std::vector<std::string_view> split_path(std::string_view path) {
  // The parts are views into path, so its text must outlive them. The path "\A\\B\" gives A and B.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t cut = path.find('\\');
    std::string_view part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

const Node* find_child(const Node* node, std::string_view name) {
  for (const Node* child : node->children)
    if (same_name(child->name, name)) return child;
  return nullptr;
}

// Finds the child or appends a new one, which keeps the spelling of its first mention. The
// const_cast is valid because the nodes are not const objects and the tree is still being built.
Node* child_for_update(Tree& tree, Node* node, std::string_view name) {
  if (const Node* found = find_child(node, name)) return const_cast<Node*>(found);
  Node& added = tree.nodes.emplace_back();
  added.name = std::string(name);
  node->children.push_back(&added);
  return &added;
}

std::optional<RegistryRoot> root_named(std::string_view name) {
  if (same_name(name, "HKEY_LOCAL_MACHINE")) return RegistryRoot::kLocalMachine;
  if (same_name(name, "HKEY_CURRENT_USER")) return RegistryRoot::kCurrentUser;
  return std::nullopt;
}

// The key a section header names; null for a header under an unknown root.
Node* section_key(Tree& tree, std::string_view path) {
  std::vector<std::string_view> parts = split_path(path);
  if (parts.empty()) return nullptr;
  std::optional<RegistryRoot> root = root_named(parts.front());
  if (!root) return nullptr;
  Node* node = &tree.roots[static_cast<int>(*root)];
  // Creates each missing key on the way, so a header for A\B also makes A, even if A has no
  // section of its own.
  for (std::size_t i = 1; i < parts.size(); ++i) node = child_for_update(tree, node, parts[i]);
  return node;
}

// The prefixes are matched exactly, case included, at the very start of the data. Without one, the
// whole text is the data and the type stays the default of RegistryValue.
RegistryValue parse_value(std::string_view name, std::string_view data) {
  RegistryValue value;
  value.name = std::string(name);
  constexpr std::string_view kString = "string:";
  constexpr std::string_view kExpand = "expand:";
  if (data.starts_with(kExpand)) {
    value.type = RegistryType::kExpandString;
    data.remove_prefix(kExpand.size());
  } else if (data.starts_with(kString)) {
    data.remove_prefix(kString.size());
  }
  value.data = std::string(data);
  return value;
}

// A repeated name, compared without regard to case, replaces the earlier value in place: the last
// line wins but keeps the first one's index. Names therefore stay unique within a key.
void add_value(Node* key, RegistryValue value) {
  for (RegistryValue& existing : key->values) {
    if (same_name(existing.name, value.name)) {
      existing = std::move(value);
      return;
    }
  }
  key->values.push_back(std::move(value));
}

// key and in_section carry the current section from one line to the next, so lines must arrive in
// file order.
void parse_line(Tree& tree, std::string_view line, Node*& key, bool& in_section) {
  // The file is read in binary mode and getline removes only the line feed, so a CRLF file leaves
  // this character behind.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return;
  if (trimmed.front() == '[' && trimmed.back() == ']') {
    key = section_key(tree, trimmed.substr(1, trimmed.size() - 2));
    in_section = true;
    return;
  }
  // A header under an unknown root sets key to null, which skips its values until the next header.
  if (!in_section || key == nullptr) return;
  // Only the first equals sign divides: Path=string:a=b gives the name Path and the data a=b. The
  // data comes from the untrimmed line, so its blanks are kept.
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  std::string_view name = trim(line.substr(0, equals));
  if (name.empty()) return;
  add_value(key, parse_value(name, line.substr(equals + 1)));
}

// Runs on each RegistryKey::open, so a newly opened key sees the file as it is now, while older
// keys keep the tree they were opened with.
std::shared_ptr<const Tree> load_tree() {
  std::ifstream file(registry_file_path(), std::ios::binary);
  if (!file) return nullptr;
  auto tree = std::make_shared<Tree>();
  Node* key = nullptr;
  bool in_section = false;
  std::string line;
  while (std::getline(file, line)) parse_line(*tree, line, key, in_section);
  return tree;
}

// Registry strings are stored with their terminating NUL.
std::size_t stored_size(const std::string& text) { return text.size() + 1; }

}  // namespace

std::string registry_file_path() {
  const char* named = std::getenv(kRegistryFileVariable);
  // A variable set to empty text counts as unset.
  if (named != nullptr && *named != '\0') return named;
  return kSystemRegistryFile;
}

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::string_view path) {
  std::shared_ptr<const Tree> tree = load_tree();
  if (tree == nullptr) return std::nullopt;
  const Node* node = &tree->roots[static_cast<int>(root)];
  return RegistryKey(tree, node).open_subkey(path);
}

// The result shares this key's tree and keeps it alive. An empty path has no parts and gives the
// same key again.
std::optional<RegistryKey> RegistryKey::open_subkey(std::string_view path) const {
  const Node* node = node_;
  for (std::string_view part : split_path(path)) {
    node = find_child(node, part);
    if (node == nullptr) return std::nullopt;
  }
  return RegistryKey(tree_, node);
}

RegistryResult RegistryKey::enum_subkey(std::uint32_t index, std::size_t name_capacity,
                                        std::string& name) const {
  if (index >= node_->children.size()) return RegistryResult::kNoMoreItems;
  const std::string& found = node_->children[index]->name;
  // Capacities count the terminating NUL: a name of 5 characters needs 6. When it does not fit,
  // name stays unchanged.
  if (stored_size(found) > name_capacity) return RegistryResult::kMoreData;
  name = found;
  return RegistryResult::kOk;
}

RegistryResult RegistryKey::enum_value(std::uint32_t index, std::size_t name_capacity,
                                       std::size_t data_capacity, RegistryValue& value) const {
  if (index >= node_->values.size()) return RegistryResult::kNoMoreItems;
  const RegistryValue& found = node_->values[index];
  // Both texts must fit before anything is copied, so value is never half filled.
  if (stored_size(found.name) > name_capacity || stored_size(found.data) > data_capacity)
    return RegistryResult::kMoreData;
  value = found;
  return RegistryResult::kOk;
}

RegistryResult RegistryKey::query_value(std::string_view name, std::size_t data_capacity,
                                        RegistryValue& value) const {
  for (const RegistryValue& found : node_->values) {
    if (!same_name(found.name, name)) continue;
    // Only the data is measured, since the caller already has the name. The first match decides,
    // as names are unique within a key.
    if (stored_size(found.data) > data_capacity) return RegistryResult::kMoreData;
    value = found;
    return RegistryResult::kOk;
  }
  return RegistryResult::kNotFound;
}

}  // namespace druv::platform

/*
 * Turns a caller's key definition into a KeyDescription, compares the components of two
 * descriptions and finds the longest key in a list.
 */
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

// Components are matched by position, so the same ones in another order differ. Of the component
// flags only the descending bit counts, and the root, key flags, compression flags and sparse
// settings are left out of the comparison.
bool KeyDescription::same_components(const KeyDescription& other) const {
  if (components.size() != other.components.size()) return false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const KeyComponentDescription& a = components[i];
    const KeyComponentDescription& b = other.components[i];
    if (a.offset != b.offset || a.length != b.length || a.type != b.type ||
        a.descending() != b.descending())
      return false;
  }
  return true;
}

KeyDescription describe_key(const KeyDefinition& definition) {
  KeyDescription key;
  key.key_flags = definition.key_flags;
  key.compression_flags = definition.compression_flags;
  key.sparse_character = definition.sparse_character;
  key.kept_byte = definition.kept_byte;
  key.components.reserve(definition.components.size());
  for (const KeyComponent& c : definition.components)
    key.components.push_back({c.offset, c.length, c.flags, c.type});
  return key;
}

std::uint32_t longest_key(const std::vector<KeyDescription>& keys) {
  std::uint32_t longest = 0;
  for (const KeyDescription& k : keys)
    if (k.length() > longest) longest = k.length();
  return longest;
}

}  // namespace druv::xfh::idx

/*
 * Builds a format and a tree for each key description over a single node cache, so a flush or an
 * emptying of that cache covers all the trees at once. A repeated open drops the earlier trees
 * first, which ends any reference a caller took from tree or format.
 */
#include "xfh/idx/tree_keys.h"

#include <algorithm>

namespace druv::xfh::idx {

KeyTrees::KeyTrees(NodeSpace& space) : cache_(space) {}

FileStatus KeyTrees::open(const std::vector<KeyDescription>& keys,
                          const KeyTreesOptions& options) {
  trees_.clear();
  formats_.clear();
  if (keys.size() > 256) return status::kUnsupported;  // the owner byte names the key
  if (FileStatus s = cache_.create(options.index_cache_count); s != status::kOk) return s;
  cache_.set_write_through(options.write_through);
  const IndexGeometry& geometry = cache_.geometry();
  KeyFormatOptions format_options;
  format_options.collation = options.collation;
  format_options.sequential_access = options.sequential_access;
  format_options.file_masks_pointers =
      std::any_of(keys.begin(), keys.end(), [&](const KeyDescription& k) {
        return KeyDescription::duplicates(k.effective_compression(geometry.format));
      });
  const bool flagged_prime =
      std::any_of(keys.begin(), keys.end(), [](const KeyDescription& k) { return k.is_prime(); });
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto format = std::make_unique<KeyFormat>(
        make_key_format(static_cast<std::uint8_t>(i), keys[i], geometry, format_options));
    format->prime = flagged_prime ? keys[i].is_prime() : i == 0;
    // The tree keeps a reference to the format, which lives on the heap, so moving its owner into
    // formats_ afterwards leaves that reference good.
    trees_.push_back(std::make_unique<KeyTree>(*format, cache_));
    formats_.push_back(std::move(format));
  }
  return status::kOk;
}

FileStatus KeyTrees::other_process_changed() {
  // Changed nodes must be written before the cache is emptied, or they would be lost. A failed
  // flush does not stop the rest; its status is returned.
  const FileStatus s = cache_.flush_all();
  cache_.invalidate_all();
  for (auto& tree : trees_) tree->forget_positions();
  return s;
}

}  // namespace druv::xfh::idx

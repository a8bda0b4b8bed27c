/*
 * Builds the final data and index names from a resolved name and refuses those that cannot be
 * used. add_extensions tests for a device first, then splits the name, and only then adds
 * extensions. Organization and file format come from FileControl, so name options that change them
 * must have been applied before.
 */
#include "entry/name_extensions.h"

#include "druv/filecontrol.h"
#include "rtfile/names/split_join.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kAddDataExtension = 0x04;  // open_flags_16
constexpr std::uint8_t kEsdsFormat = 15;

bool wants_index(const xfh::FileControlView& fcd) {
  const std::uint8_t org = fcd.byte(DRUV_FC_ORGANIZATION);
  return org == DRUV_ORG_INDEXED || org == DRUV_ORG_FROM_HEADER ||
         fcd.byte(DRUV_FC_FILE_FORMAT) == kEsdsFormat;
}

// With type 0, "cust.dat" gives "cust.idx" and "cust.idx" gives "cust.idx.idx"; with type 1 or 2,
// "cust.dat" gives "cust.dat.idx".
std::string index_name_of(std::string_view name, const rtfile::NameParts& parts,
                          std::uint8_t idx_name_type) {
  if (idx_name_type != 0) return std::string(name) + ".idx";
  if (parts.extension_length == 0) return std::string(name) + ".idx";
  // The dot before the extension stays.  A data file whose extension is
  // already "idx" would be its own index: its index name is appended.
  std::string replaced = std::string(name.substr(0, parts.extension_offset)) + "idx";
  if (replaced == name) replaced += ".idx";
  return replaced;
}

}  // namespace

// The cast matters where char is signed: the byte 0xDD would otherwise compare as a negative
// number and not match.
bool is_device(std::string_view name) {
  return !name.empty() &&
         (name[0] == '>' || name[0] == '<' || static_cast<unsigned char>(name[0]) == 0xDD);
}

xfh::FileStatus add_extensions(FileNames& names, bool data_file_given,
                               const FileSettings& settings, const xfh::FileControlView& fcd) {
  const std::uint8_t org = fcd.byte(DRUV_FC_ORGANIZATION);
  if (is_device(names.data)) {
    if (org == DRUV_ORG_INDEXED || org == DRUV_ORG_RELATIVE) return xfh::status::kBadName;
    return xfh::status::kOk;
  }
  rtfile::NameParts parts;
  if (rtfile::split_text(names.data, parts) != rtfile::kSplitJoinDone) {
    return xfh::status::kBadName;
  }
  // `parts` holds offsets into this text, and names.data may grow below. With type 2, "cust" gives
  // "cust.dat" and "cust.idx"; without the copy the index would become "cust.dat.idx".
  const std::string as_resolved = names.data;
  if (!data_file_given) {
    if (org == DRUV_ORG_INDEXED && settings.idx_name_type == 2) {
      names.data += ".dat";
    } else if (parts.extension_length == 0 &&
               (fcd.byte(DRUV_FC_OPEN_FLAGS_16) & kAddDataExtension) != 0) {
      names.data += ".dat";
    }
  }
  if (wants_index(fcd)) {
    if (!settings.index_file.empty()) {
      names.index = settings.index_file;
      names.index_built = true;
    } else if (!data_file_given) {
      names.index = index_name_of(as_resolved, parts, settings.idx_name_type);
      names.index_built = true;
    }
  }
  // Tested last because both names may have grown: 256 characters plus ".dat" make 260, one over
  // the limit.
  if (names.data.size() > kLongestResolvedName || names.index.size() > kLongestResolvedName) {
    return xfh::status::kBadName;
  }
  return xfh::status::kOk;
}

}  // namespace druv::entry

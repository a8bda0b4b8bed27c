// The attributes of a data file as druvutil's options and the handler's
// file information (00 06) describe them: organisation, recording mode,
// record lengths, compression number, file format and the line options.
//
//   --org ORG            line (line sequential), record (record sequential),
//                        relative, indexed
//   --record-length N    maximum record length, 1 to 65535
//   --min-length N       minimum record length (variable files)
//   --variable/--fixed   recording mode
//   --compression N      data compression routine number, 0 to 255
//   --format N           file_format byte (0 default)
//   --lf                 lines and relative slot markers end with LF only
//   --keep-spaces        line files keep trailing spaces on write
//   --keys LIST          indexed: OFFSET:LENGTH[:dup] per key, comma-separated,
//                        the prime key first
//   --index PATH         indexed: the index file (default: the file's name with
//                        the extension .idx)
//
// The copy command takes the same options for its source with the prefix
// "source-" (--source-org, --source-record-length, ...).
//
// Threads: pure functions and values, except file_information, which makes
// a request through the handler.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_request.h"
#include "options.h"

namespace druvutil {

enum class Organization : std::uint8_t { kLine = 0, kRecord = 1, kIndexed = 2, kRelative = 3 };

// One key of an indexed file: a single component.
struct IndexKey {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool duplicates = false;
};

struct FileAttributes {
  Organization organization = Organization::kLine;
  bool variable = false;
  std::uint32_t max_length = 0;
  std::uint32_t min_length = 0;
  std::uint8_t compression = 0;
  std::uint8_t file_format = 0;
  bool lf_only = false;
  bool keep_spaces = false;
  std::vector<IndexKey> keys;
  std::string index_name;
};

// What the options asked for; fields not given stay empty.
struct AttributeChoice {
  std::optional<Organization> organization;
  std::optional<std::uint32_t> max_length;
  std::optional<std::uint32_t> min_length;
  std::optional<bool> variable;
  std::optional<std::uint8_t> compression;
  std::optional<std::uint8_t> file_format;
  bool lf_only = false;
  bool keep_spaces = false;
  std::optional<std::vector<IndexKey>> keys;
  std::optional<std::string> index_name;
};

// "OFFSET:LENGTH[:dup],..." as keys; nullopt and a message when malformed.
std::optional<std::vector<IndexKey>> parse_keys(std::string_view text, std::string& error);
// The index file of `data`: its extension replaced by ".idx" (added when none).
std::string default_index_name(const std::string& data);
// The KeyDefinitionBlock of `keys` (the first is the prime key).
std::vector<std::uint8_t> key_definition_block(const std::vector<IndexKey>& keys);

inline constexpr std::uint32_t kMaxRecordLength = 65535;

// The attribute options, plain and with the "source-" prefix.
std::span<const OptionSpec> attribute_options();
std::span<const OptionSpec> source_attribute_options();

// The choice the options made (prefix "" or "source-"); nullopt and a
// message when a value is not valid.
std::optional<AttributeChoice> read_attribute_choice(const ParsedOptions& options,
                                                     std::string_view prefix, std::string& error);

// `base` with the choice applied.  Fixed-length files get a minimum equal to
// the maximum unless one was chosen; a compressed record sequential file
// counts as variable.
FileAttributes apply_choice(FileAttributes base, const AttributeChoice& choice);

// An empty string, or what is wrong with the attributes (no record length,
// minimum above maximum, ...).
std::string check_attributes(const FileAttributes& attributes);

// "line sequential", "record sequential", "indexed", "relative".
const char* organization_name(std::uint8_t organization);
const char* organization_name(Organization organization);
std::optional<Organization> parse_organization(std::string_view text);

// Fills the open-time fields of `request` from the attributes.
void apply_to_request(const FileAttributes& attributes, FileRequest& request);

// The attributes the handler reported into `request` after OPEN or 00 06.
FileAttributes attributes_of(const FileRequest& request);

// 00 06 on the named file.
struct FileInformation {
  Status status;
  FileAttributes attributes;  // valid when the status is "00"
  std::uint64_t size = 0;     // the file size from record_address, when "00"
};
FileInformation file_information(const std::string& path);

}  // namespace druvutil

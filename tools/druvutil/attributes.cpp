// The attribute options, their checks, and the mapping between attributes
// and FileControl fields.
#include "attributes.h"

#include "druv/filecontrol.h"

namespace druvutil {
namespace {

// Each row holds a name, a placeholder for the value and a help text; an empty placeholder marks
// an option without a value. The names must match those that read_attribute_choice asks for, as
// nothing else links the two.
constexpr OptionSpec kAttributeOptions[] = {
    {"org", "ORG", "organisation: line, record, relative or indexed"},
    {"record-length", "N", "(maximum) record length, 1 to 65535"},
    {"min-length", "N", "minimum record length of a variable-length file"},
    {"variable", "", "variable-length records"},
    {"fixed", "", "fixed-length records"},
    {"compression", "N", "data compression routine number (0 none, 1, 3, ...)"},
    {"format", "N", "file format byte (0 default)"},
    {"lf", "", "records end with LF only instead of CR LF"},
    {"keep-spaces", "", "line sequential: keep trailing spaces when writing"},
    {"keys", "LIST", "indexed: OFFSET:LENGTH[:dup],... per key, the prime key first"},
    {"index", "PATH", "indexed: the index file (default: the name with .idx)"},
};

// The same names with "source-" in front, which is the prefix read_attribute_choice puts before
// each name. There is no row for keys, and the reader looks for keys only when the prefix is
// empty.
constexpr OptionSpec kSourceAttributeOptions[] = {
    {"source-org", "ORG", "organisation of the source when it has no header"},
    {"source-record-length", "N", "record length of the source"},
    {"source-min-length", "N", "minimum record length of the source"},
    {"source-variable", "", "the source has variable-length records"},
    {"source-fixed", "", "the source has fixed-length records"},
    {"source-compression", "N", "compression number of the source"},
    {"source-format", "N", "file format byte of the source"},
    {"source-lf", "", "the source's records end with LF only"},
    {"source-index", "PATH", "indexed source: its index file"},
};

// Both parts are copied into strings first, since a string and a string_view have no + operator
// before C++26.
std::string with_prefix(std::string_view prefix, std::string_view name) {
  return std::string(prefix) + std::string(name);
}

}  // namespace

// The spans refer to constant tables with static lifetime, so callers may keep them.
std::span<const OptionSpec> attribute_options() { return kAttributeOptions; }
std::span<const OptionSpec> source_attribute_options() { return kSourceAttributeOptions; }

// Collects what the user asked for, not the final attributes: an option that is absent leaves its
// field empty, and apply_choice then keeps the base value. On nullopt, error holds the message.
// The prefix includes its dash, so "source-" and "org" give "source-org".
std::optional<AttributeChoice> read_attribute_choice(const ParsedOptions& options,
                                                     std::string_view prefix, std::string& error) {
  AttributeChoice choice;
  const auto name = [&](std::string_view n) { return with_prefix(prefix, n); };
  if (options.has(name("org"))) {
    choice.organization = parse_organization(options.value(name("org")));
    if (!choice.organization) {
      error = "--" + name("org") + " wants line, record, relative or indexed, not \"" +
              options.value(name("org")) + "\"";
      return std::nullopt;
    }
  }
  if (options.has(name("record-length"))) {
    choice.max_length = options.number(name("record-length"), 1, kMaxRecordLength, error);
    if (!choice.max_length) return std::nullopt;
  }
  // Zero is allowed here, unlike for the maximum. Whether the minimum fits the maximum cannot be
  // decided yet, because the maximum may come from the base attributes; check_attributes compares
  // them after the merge.
  if (options.has(name("min-length"))) {
    choice.min_length = options.number(name("min-length"), 0, kMaxRecordLength, error);
    if (!choice.min_length) return std::nullopt;
  }
  if (options.has(name("variable")) && options.has(name("fixed"))) {
    error = "--" + name("variable") + " and --" + name("fixed") + " exclude each other";
    return std::nullopt;
  }
  // The choice has three states: true, false, and unset when neither option is given. Unset lets
  // apply_choice derive the value from the organisation.
  if (options.has(name("variable"))) choice.variable = true;
  if (options.has(name("fixed"))) choice.variable = false;
  if (options.has(name("compression"))) {
    auto n = options.number(name("compression"), 0, 255, error);
    if (!n) return std::nullopt;
    // The range check above limits the number to 0 to 255, so the cast loses nothing.
    choice.compression = static_cast<std::uint8_t>(*n);
  }
  if (options.has(name("format"))) {
    auto n = options.number(name("format"), 0, 255, error);
    if (!n) return std::nullopt;
    choice.file_format = static_cast<std::uint8_t>(*n);
  }
  if (prefix.empty() && options.has("keys")) {
    choice.keys = parse_keys(options.value("keys"), error);
    if (!choice.keys) return std::nullopt;
  }
  if (options.has(name("index"))) choice.index_name = options.value(name("index"));
  // These two are plain flags. False means "not asked for", so apply_choice can switch them on but
  // never off.
  choice.lf_only = options.has(name("lf"));
  choice.keep_spaces = options.has(name("keep-spaces"));
  return choice;
}

// Lays the choice over the base, which may be defaults or the attributes of another file. The
// order matters: the organisation is settled first, then whether records are variable, and the
// minimum length last, because it depends on both.
FileAttributes apply_choice(FileAttributes base, const AttributeChoice& choice) {
  // Compared before the base is overwritten. Naming the organisation the base already has is not a
  // change, so its fixed or variable setting is kept.
  const bool organization_changed =
      choice.organization && *choice.organization != base.organization;
  if (choice.organization) base.organization = *choice.organization;
  if (choice.max_length) base.max_length = *choice.max_length;
  if (choice.compression) base.compression = *choice.compression;
  if (choice.file_format) base.file_format = *choice.file_format;
  // Remembered before the rules below can change it, because the minimum length depends on whether
  // the file has just become variable-length.
  const bool was_variable = base.variable;
  if (choice.variable) {
    base.variable = *choice.variable;
  } else if (organization_changed) {
    // A line file's lines have their own lengths; other organisations are
    // fixed-length unless asked otherwise.
    base.variable = base.organization == Organization::kLine;
  }
  // These two rules come after the user's choice and override it: a line file, or a record
  // sequential file with compression, ends up variable-length even if fixed was asked for.
  if (base.organization == Organization::kLine) base.variable = true;
  if (base.organization == Organization::kRecord && base.compression != 0) base.variable = true;
  // Without a chosen minimum: a fixed-length file's is its length, and a
  // file that becomes variable-length accepts records of any length.
  if (choice.min_length) {
    // Taken as given, even if it contradicts the other attributes. check_attributes reports that.
    base.min_length = *choice.min_length;
  } else if (!base.variable) {
    base.min_length = base.max_length;
  } else if (!was_variable || base.min_length > base.max_length) {
    // With a variable base of 20 to 100, a new maximum of 50 keeps the minimum of 20, but a new
    // maximum of 10 would fall below it, so the minimum becomes 0. A fixed base of 80 that turns
    // variable gets 0 too, instead of keeping 80.
    base.min_length = 0;
  }
  if (choice.lf_only) base.lf_only = true;
  if (choice.keep_spaces) base.keep_spaces = true;
  if (choice.keys) base.keys = *choice.keys;
  if (choice.index_name) base.index_name = *choice.index_name;
  return base;
}

// Turns "0:10,10:5:dup" into two keys: offset 0 with length 10, and offset 10 with length 5 and
// duplicates allowed. The order is kept, and it matters, because key_definition_block marks the
// first key specially.
std::optional<std::vector<IndexKey>> parse_keys(std::string_view text, std::string& error) {
  std::vector<IndexKey> keys;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // Without a comma the rest becomes empty and the loop ends after this item. A comma at the
    // very end is accepted for the same reason, but an empty item between two commas has no colon
    // and is refused.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    IndexKey key;
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
      error = "--keys wants OFFSET:LENGTH[:dup], not \"" + std::string(item) + "\"";
      return std::nullopt;
    }
    std::string_view rest = item.substr(colon + 1);
    const std::size_t second = rest.find(':');
    if (second != std::string_view::npos) {
      // Everything after the second colon must be exactly "dup", so a further colon in the item is
      // an error as well.
      if (rest.substr(second + 1) != "dup") {
        error = "--keys: \"" + std::string(rest.substr(second + 1)) + "\" is not dup";
        return std::nullopt;
      }
      key.duplicates = true;
      rest = rest.substr(0, second);
    }
    // The numbers are checked one by one here. Whether offset and length together fit the record
    // is left to check_attributes, since the record length is not known in this function.
    const auto offset = parse_number(item.substr(0, colon), 0, kMaxRecordLength - 1);
    const auto length = parse_number(rest, 1, 1016);
    if (!offset || !length) {
      error = "--keys: \"" + std::string(item) + "\" wants an offset below 65535 and a length of 1 to 1016";
      return std::nullopt;
    }
    key.offset = *offset;
    key.length = *length;
    keys.push_back(key);
  }
  // Reached with no keys when the text was empty from the start, as the loop then never runs.
  if (keys.empty()) {
    error = "--keys names no key";
    return std::nullopt;
  }
  return keys;
}

// Replaces the extension, so "dir/data.dat" gives "dir/data.idx". With no extension, the new one
// is appended.
std::string default_index_name(const std::string& data) {
  const std::size_t slash = data.find_last_of('/');
  const std::size_t dot = data.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.d/data" becomes "/a.d/data.idx" and
  // not "/a.idx".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return data + ".idx";
  // A data file named *.idx is never its own index (the library appends).
  const std::string replaced = data.substr(0, dot) + ".idx";
  // For "x.idx" the replacement equals the data file's name, so the result is "x.idx.idx".
  return replaced == data ? data + ".idx" : replaced;
}

// Lays out a 14-byte start, then 16 bytes for each key, then 10 bytes for each key's position. Two
// keys put the second list at 14 + 32 = 46 and make the block 66 bytes long. Numbers are
// big-endian, and bytes not written stay zero.
std::vector<std::uint8_t> key_definition_block(const std::vector<IndexKey>& keys) {
  const std::size_t list = 14 + 16 * keys.size();
  std::vector<std::uint8_t> b(list + 10 * keys.size(), 0);
  druv_put_be16(&b[0], static_cast<std::uint16_t>(b.size()));
  druv_put_be16(&b[6], static_cast<std::uint16_t>(keys.size()));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::uint8_t* e = &b[14 + 16 * k];
    druv_put_be16(e, 1);
    // Links the key's entry to its position item by an offset from the start of the block. For the
    // second of two keys this is 46 + 10 = 56.
    druv_put_be16(e + 2, static_cast<std::uint16_t>(list + 10 * k));
    // The first key gets 0x10 and a key with duplicates gets 0x40, so a first key that allows
    // duplicates has 0x50.
    e[4] = static_cast<std::uint8_t>((keys[k].duplicates ? 0x40 : 0) | (k == 0 ? 0x10 : 0));
    std::uint8_t* c = &b[list + 10 * k];
    // The first two bytes of the item stay zero, followed by the offset and then the length, four
    // bytes each.
    druv_put_be32(c + 2, keys[k].offset);
    druv_put_be32(c + 6, keys[k].length);
  }
  return b;
}

// Returns an empty string when the attributes fit together, otherwise the first problem found. It
// is meant for the merged result of apply_choice, where the values from the user and from the base
// meet for the first time.
std::string check_attributes(const FileAttributes& a) {
  if (a.max_length == 0) return "no record length (give --record-length)";
  if (a.max_length > kMaxRecordLength) return "record length above 65535";
  if (a.min_length > a.max_length)
    return "minimum record length " + std::to_string(a.min_length) + " above the maximum " +
           std::to_string(a.max_length);
  // Line files are exempt because their lines differ in length whatever the variable flag says.
  if (!a.variable && a.min_length != a.max_length && a.organization != Organization::kLine)
    return "a fixed-length file has one record length (--min-length applies to --variable)";
  // A key may end exactly at the end of the record: with a length of 80, offset 70 and length 10
  // pass, while offset 71 with length 10 does not. An empty key list passes.
  for (const IndexKey& k : a.keys)
    if (k.offset + k.length > a.max_length)
      return "key at " + std::to_string(k.offset) + " of length " + std::to_string(k.length) +
             " reaches past the record length";
  return {};
}

// Takes the raw byte, so a value outside the four known ones still gives a printable word.
const char* organization_name(std::uint8_t organization) {
  switch (organization) {
    case DRUV_ORG_LINE_SEQUENTIAL:
      return "line sequential";
    case DRUV_ORG_RECORD_SEQUENTIAL:
      return "record sequential";
    case DRUV_ORG_INDEXED:
      return "indexed";
    case DRUV_ORG_RELATIVE:
      return "relative";
    default:
      return "unknown";
  }
}

// The cast works because the enumerators hold the same values as the DRUV_ORG codes.
// apply_to_request and attributes_of depend on this too.
const char* organization_name(Organization organization) {
  return organization_name(static_cast<std::uint8_t>(organization));
}

// The match is exact and case-sensitive. An unknown word gives nullopt, and the caller writes the
// message, since it knows the name of the option.
std::optional<Organization> parse_organization(std::string_view text) {
  struct Alias {
    std::string_view name;
    Organization organization;
  };
  static constexpr Alias kAliases[] = {
      {"line", Organization::kLine},
      {"line-sequential", Organization::kLine},
      {"ls", Organization::kLine},
      {"record", Organization::kRecord},
      {"record-sequential", Organization::kRecord},
      {"sequential", Organization::kRecord},
      {"rs", Organization::kRecord},
      {"relative", Organization::kRelative},
      {"rel", Organization::kRelative},
      {"indexed", Organization::kIndexed},
      {"idx", Organization::kIndexed},
  };
  for (const Alias& a : kAliases)
    if (a.name == text) return a.organization;
  return std::nullopt;
}

// The request must already have its file name, because the default index name is derived from it.
void apply_to_request(const FileAttributes& a, FileRequest& request) {
  request.set_organization(static_cast<std::uint8_t>(a.organization));
  request.set_recording_mode(a.variable ? DRUV_RECORDING_VARIABLE : DRUV_RECORDING_FIXED);
  request.set_record_lengths(a.max_length, a.min_length);
  request.set_compression(a.compression);
  request.set_file_format(a.file_format);
  // The flags are built from zero, so both bits are clear in the value passed on unless the
  // attributes ask for them.
  std::uint8_t flags = 0;
  if (a.lf_only) flags |= DRUV_SF21_LF_ONLY;
  if (a.keep_spaces) flags |= DRUV_SF21_KEEP_TRAILING_SPACES;
  request.set_status_flags(flags);
  if (a.organization == Organization::kIndexed) {
    request.set_index_name(a.index_name.empty() ? default_index_name(request.name()) : a.index_name);
    // Without keys no definition block is set. Attributes that come from attributes_of are such a
    // case until keys are added.
    if (!a.keys.empty()) request.set_key_definitions(key_definition_block(a.keys));
  }
}

// Reads back what the request's fields can tell. The line-end flag, trailing spaces, keys and
// index name are not among them and keep their defaults, so a caller that needs them must add
// them, for example through apply_choice.
FileAttributes attributes_of(const FileRequest& request) {
  FileAttributes a;
  // Keeps the two low bits, so that other bits in the byte do not produce a value outside 0 to 3.
  a.organization = static_cast<Organization>(request.organization() & 3);
  a.variable = request.recording_mode() == DRUV_RECORDING_VARIABLE;
  a.max_length = request.max_record_length();
  a.min_length = request.min_record_length();
  a.compression = request.compression();
  a.file_format = request.file_format();
  return a;
}

// Asks the handler about a file whose organisation the caller does not know. Check the status
// first: attributes and size are filled in only when it is kStatusOk.
FileInformation file_information(const std::string& path) {
  FileRequest request(path);
  request.set_organization(DRUV_ORG_FROM_HEADER);
  FileInformation info;
  info.status = request.file_info();
  if (info.status == kStatusOk) {
    info.attributes = attributes_of(request);
    // After this request the record address field holds the file's size, not the position of a
    // record.
    info.size = request.record_address();
  }
  return info;
}

}  // namespace druvutil

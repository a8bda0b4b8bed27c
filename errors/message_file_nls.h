// The message services behind CBL_NLS_GET_MSG and the open/read/close forms:
// the file name built from name and extension, the search directories from
// COBDIR, and the copy of a text into the caller's buffer.
//
// File name: the name, a dot and the extension (no dot when the extension is
// empty), in upper case.  File systems here tell upper and lower case apart,
// so when no file of the upper-case name is found the name is tried again as
// the caller spelled it.
//
// Threads: any thread; the message store holds the message lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "errors/message_file_store.h"

namespace druv::rtcore {

// The language number used in language library names.
inline constexpr int kLanguageNumber = 1;

struct NlsNames {
  std::string_view language;
  std::string_view file_name;
  std::string_view extension;
};

// "NAME.EXT" for name "name" and extension "ext".
std::string nls_file_name(std::string_view name, std::string_view extension, bool upper_case);

// A search for file `name` with `language`, over the directories of COBDIR.
MessageSearch nls_search(std::string_view name, std::string_view language);

// CBL_NLS_GET_MSG without its buffer: 405 for an empty file name, 13, 105,
// 401, 402, 406 as the store answers.
MessageText nls_get_message(const NlsNames& names, const MessageRequest& request);

// Copies `text` into `buffer`, cut to its size minus one and NUL-terminated;
// the number of text bytes copied.  `buffer` holds at least 2 bytes.
std::uint16_t copy_message(std::string_view text, std::span<char> buffer);

}  // namespace druv::rtcore

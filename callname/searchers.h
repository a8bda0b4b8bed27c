// The searcher list: the chain of functions asked, in order, to turn a name
// that is not yet resolved into an entry record.  Each searcher has an
// order number (ascending; a new searcher goes behind those of the same
// number) and the set of request flags it accepts; it is asked when that set
// holds every flag of the request (within 0xFF0FFF).
//
// The standard searchers:
//   order 0  names beginning with "$", through the program-name mapping
//   order 1  the entry-name table
//   order 4  the disk: symbols already in the process, then shared objects
//            along the program search path (callname/searchers_disk.h)
//
// Threads: the list has one lock; a search holds it shared for its whole
// length, a registration or a searcher's replacement exclusively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "callname/callname_records.h"
#include "callname/callname_text.h"

namespace druv::rtcore {

// Statuses of a searcher that returns no record.
inline constexpr int kSearchGoOn = 0;
inline constexpr int kSearchNotFound = 3;
inline constexpr int kSearchReplaced = 4;  // it installed `replacement` for itself
inline constexpr int kSearchFailed = 5;    // ends the search with `error`

struct SearchReply;
using SearcherFunction = SearchReply (*)(const ParsedName& name, std::uint32_t flags);

struct SearchReply {
  EntryRecord* record = nullptr;
  int status = kSearchGoOn;
  int error = 0;                           // run-time error for other statuses
  SearcherFunction replacement = nullptr;  // with kSearchReplaced
};

// Accepted flags of the standard searchers.
inline constexpr std::uint32_t kMappedSearcherFlags = 0x10000;
inline constexpr std::uint32_t kTableSearcherFlags = 0xFF0FFF;
inline constexpr std::uint32_t kDiskSearcherFlags = 0x10002;

// False when memory is short.
[[nodiscard]] bool register_searcher(std::uint32_t accepted_flags, SearcherFunction function,
                                     int order);

// Registers the three standard searchers once per process.
void install_standard_searchers();

struct SearchResult {
  EntryRecord* record = nullptr;
  int status = 0;     // 0 found; 3 not found; otherwise the ending status
  int error = 0;      // 173 not found, 104 empty name, 105 no memory, ...
  std::string entry;  // the entry name, for the report
};

// Parses `text` and asks the searchers.  `module` qualifies the entry name
// (empty for none).
SearchResult search_entry(std::string_view text, std::string_view module, std::uint32_t flags);

}  // namespace druv::rtcore

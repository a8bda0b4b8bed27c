// Classification and validation of file names in text form.
//
// Classes:
//   0 ordinary
//   1 drive: a letter followed by ":" (the drive is skipped for validation)
//   2 special: a pipe or redirection (first character "|", ">" or "<") or a
//     device name: at most 4 characters after removing one trailing ":", in
//     upper case and with the final digit of a 4-character name taken as
//     "n", one of :BB :CI :CO RDR :LP CON LPT ERR PRN LST NUL PUN LPTn :CE
//     AUX COMn
//   3 relative to a grandparent: three or more dots followed by a separator
//     at the start of the name ("." and ".." are ordinary)
//
// Validation (classes 0 and 1; class 2 is always valid, class 3 never): no
// component holds a double quote, colon, vertical bar, less-than or
// greater-than sign; two separators in a row are invalid, except the two that
// open a network name of class 0 ("\\server\share"); after a drive a doubled
// separator is invalid; a trailing separator is allowed; no component is
// longer than the longest file name the tunables allow (long_filenames: 256,
// else 13).  Multi-byte characters need no special stepping here: the
// run-time's names are in a character set (UTF-8 or single-byte) in which no
// byte of a multi-byte character equals one of the characters tested.
//
// Threads: pure functions except those reading the tunables (noted).
#pragma once

#include <cstddef>
#include <string_view>

namespace druv::rtfile {

enum class NameClass : int { kOrdinary = 0, kDrive = 1, kSpecial = 2, kGrandparent = 3 };

[[nodiscard]] bool is_device_name(std::string_view name);
[[nodiscard]] NameClass classify_name(std::string_view name);

// Validation with the given longest component.
[[nodiscard]] bool is_valid_name(std::string_view name, std::size_t max_component);
// Validation with the longest component of the tunables.
[[nodiscard]] bool is_valid_name(std::string_view name);

// The directory part of a name: up to and including its last separator (or
// the colon of a drive); empty when there is none.
[[nodiscard]] std::string_view directory_part(std::string_view name);

// True when the name holds "?" or "*".
[[nodiscard]] bool has_wildcard(std::string_view text);

}  // namespace druv::rtfile

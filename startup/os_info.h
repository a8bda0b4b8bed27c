// Operating-system information for CBL_GET_OS_INFO, and the process facts
// the start-up gathers at priority 0 (console or not, the link with a host
// executable's _qVdllinfo) and 201 (the library's locale).
//
// OsInformation (21 bytes, what is copied behind the caller's 2-byte length):
//   OFFSET WIDTH CONTENT
//   0      1     131 (operating-system type)
//   1      1     10
//   2      1     128
//   3      1     minor version of the kernel
//   4      1     major version of the kernel
//   5      1     3 when the library's locale has multi-byte characters, else 0
//   6      1     that locale's largest character size in bytes (0 when byte 5 is 0)
//   7      2     country code (international dialling code; 1 when the
//                locale names no territory), big-endian
//   9      2     code page of the locale's character set, big-endian
//   11     1     0 when the process is a console program, else 3
//   12     3     0
//   15     1     1
//   16     5     0 (not defined; callers read no more than 13 bytes)
//
// Threads: the process facts are written once during start-up; reads are
// safe from any thread afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace druv::rtcore {

inline constexpr std::size_t kOsInfoSize = 21;
using OsInformation = std::array<std::uint8_t, kOsInfoSize>;

// The information as the process sees it now.
[[nodiscard]] OsInformation os_information();

// CBL_GET_OS_INFO on a block whose first two bytes give its length
// (big-endian, the two bytes included): -1 when the length is below 3, else
// the information is copied behind the length, as much as the length minus 2
// allows (at most 21 bytes), and 0 is returned.
[[nodiscard]] std::int32_t fill_os_info_block(std::uint8_t* block);

// The Windows code page number of a character set name ("UTF-8" -> 65001,
// "ANSI_X3.4-1968" -> 20127, "ISO-8859-15" -> 28605); 0 for a set without one.
[[nodiscard]] std::uint16_t code_page_for_codeset(std::string_view codeset);

// The country code for a dialling prefix text ("49" -> 49); 1 for an empty
// or unreadable prefix.
[[nodiscard]] std::uint16_t country_code_for_prefix(std::string_view prefix);

// True when the main executable runs as a console program (always, here:
// every program has the standard streams of a console program).
bool console_program();

}  // namespace druv::rtcore

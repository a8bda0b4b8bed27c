// File statuses as druvutil shows them: the code ("35", or "9/065" for the
// character 9 followed by a binary byte), its meaning ("file not found") and
// the one-line message that names the operation ("status 35: file not found
// at OPEN INPUT").
//
// Threads: pure functions over a constant table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace druvutil {

// A two-byte file status as the handler leaves it in FileControl.
struct Status {
  std::uint8_t first = '0';
  std::uint8_t second = '0';

  friend bool operator==(const Status&, const Status&) = default;
};

inline constexpr Status kStatusOk{'0', '0'};
inline constexpr Status kStatusEndOfFile{'1', '0'};
inline constexpr Status kStatusNotSupported{'9', 161};

// A status of the successful "0x" class ("00", "02", "04", "05", "07").
[[nodiscard]] constexpr bool is_success(Status s) { return s.first == '0'; }

// "35", "9/065"; bytes that are not digits are shown in hexadecimal.
[[nodiscard]] std::string status_code(Status s);

// What the status means, in a few words ("file not found"); an empty view
// for a status the table does not know.
[[nodiscard]] std::string_view status_meaning(Status s);

// "35 file not found" (or just the code for an unknown status).
[[nodiscard]] std::string status_with_meaning(Status s);

// "status 35: file not found at OPEN INPUT".
[[nodiscard]] std::string status_message(Status s, std::string_view operation);

}  // namespace druvutil

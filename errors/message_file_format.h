// Formatting of message texts.  Message texts are printf-style formats, but
// they come from files that the library does not control, so they are never
// handed to the C library's printf: this formatter interprets them over
// typed arguments and cannot read or write outside what it is given.
//
// Supported: "%%"; conversions d i u x X o c s with the flags "-+ #0", a
// decimal width and a precision (".n"); length letters (h l L q j z t) are
// accepted and ignored.  With positions allowed, a conversion may start with
// a prefix "n$" (n = 1-9) that selects argument n; the following conversions
// continue from argument n + 1.  A missing argument formats as an empty text
// (or 0 for a number conversion).
//
// A format fails (no result) when it holds a conversion outside that set
// ("%n", "%*d", "%f", ...), a width or precision above 1024, a number
// conversion whose argument is a text, or a lone "%" at its end.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace druv::rtcore {

class FormatArg {
 public:
  enum class Kind { kText, kSigned, kUnsigned, kCharacter };

  static FormatArg text(std::string_view value) { return FormatArg(Kind::kText, value, 0); }
  static FormatArg number(std::int64_t value) {
    return FormatArg(Kind::kSigned, {}, static_cast<std::uint64_t>(value));
  }
  static FormatArg unsigned_number(std::uint64_t value) {
    return FormatArg(Kind::kUnsigned, {}, value);
  }
  static FormatArg character(char value) {
    return FormatArg(Kind::kCharacter, {}, static_cast<unsigned char>(value));
  }

  Kind kind() const { return kind_; }
  std::string_view text_value() const { return text_; }
  std::uint64_t bits() const { return bits_; }

 private:
  FormatArg(Kind kind, std::string_view text, std::uint64_t bits)
      : kind_(kind), text_(text), bits_(bits) {}
  Kind kind_;
  std::string_view text_;
  std::uint64_t bits_;
};

struct FormatOptions {
  bool positions = false;         // "n$" prefixes allowed
  std::size_t max_output = 4096;  // the result is cut at this many bytes
};

[[nodiscard]] std::optional<std::string> format_message(std::string_view format,
                                                        std::span<const FormatArg> args,
                                                        FormatOptions options = {});

}  // namespace druv::rtcore

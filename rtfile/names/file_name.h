// FileName: a file name in text form, at most 259 characters, kept in a
// fixed 260-byte buffer that is always NUL-terminated.  Every routine of the
// name services works on these, so the length limit of names is enforced in
// one place: an append that would pass the limit fails and leaves the name
// as it was.
//
// Also the character helpers shared by the name modules: separators and the
// upper-casing of names (letters a-z only; other bytes, including the bytes
// of multi-byte characters, are left as they are).
//
// Threads: values; no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace druv::rtfile {

// Longest name in text form, and the size of a buffer that holds one.
inline constexpr std::size_t kMaxNameLength = 259;
inline constexpr std::size_t kNameBufferSize = 260;

class FileName {
 public:
  FileName() { text_[0] = '\0'; }
  // The text, or an empty name when it is longer than kMaxNameLength.
  explicit FileName(std::string_view text) {
    text_[0] = '\0';
    (void)append(text);
  }

  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }
  [[nodiscard]] const char* c_str() const { return text_.data(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] char back() const { return size_ == 0 ? '\0' : text_[size_ - 1]; }

  // False (and nothing changed) when the result would be too long.
  [[nodiscard]] bool append(std::string_view more) {
    if (more.size() > kMaxNameLength - size_) return false;
    for (char c : more) text_[size_++] = c;
    text_[size_] = '\0';
    return true;
  }
  [[nodiscard]] bool push_back(char c) { return append(std::string_view(&c, 1)); }
  void assign(std::string_view text) {
    clear();
    (void)append(text.substr(0, kMaxNameLength));
  }
  void clear() {
    size_ = 0;
    text_[0] = '\0';
  }
  // Replaces the character at `index` (< size()).
  void set(std::size_t index, char c) { text_[index] = c; }

  friend bool operator==(const FileName& a, const FileName& b) { return a.view() == b.view(); }

 private:
  std::array<char, kNameBufferSize> text_;
  std::size_t size_ = 0;
};

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Upper-cases `length` bytes in place.
inline void upper_case(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = upper_ascii(text[i]);
}

}  // namespace druv::rtfile

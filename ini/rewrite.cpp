// Writing the new version of an updated INI file (rules in rewrite.h).
#include "ini/rewrite.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ini/changes.h"

namespace druv::config::ini {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Output to the work file through a buffer, remembering the last bytes
// written so that an empty line can be recognised.
class Writer {
 public:
  explicit Writer(rtfile::FileHandle handle) : handle_(handle) {}

  void put(std::string_view text) {
    keep_tail(text);
    while (!text.empty() && !failed_) {
      const std::size_t piece = std::min(text.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, text.data(), piece);
      used_ += piece;
      text.remove_prefix(piece);
      if (used_ == buffer_.size()) drain();
    }
  }
  // Nothing written yet, or the text ends with an empty line.
  [[nodiscard]] bool at_empty_line() const {
    if (tail_length_ == 0) return true;
    const std::string_view t(tail_.data(), tail_length_);
    return t == "\n" || t == "\r\n" || t.ends_with("\n\n") || t.ends_with("\n\r\n");
  }
  // Drains the buffer, cuts the file to the length written and flushes it.
  [[nodiscard]] bool finish() {
    drain();
    if (failed_) return false;
    if (!rtfile::write_file(handle_, written_, {}).ok()) return false;
    return rtfile::flush_file(handle_).ok();
  }
  void fail() { failed_ = true; }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  void drain() {
    if (used_ == 0 || failed_) return;
    const auto bytes = std::as_bytes(std::span(buffer_.data(), used_));
    if (!rtfile::write_file(handle_, written_, bytes).ok()) {
      failed_ = true;
      return;
    }
    written_ += used_;
    used_ = 0;
  }
  // Keeps the last three bytes of everything put so far.
  void keep_tail(std::string_view text) {
    for (char c : text) {
      if (tail_length_ == tail_.size()) {
        tail_[0] = tail_[1];
        tail_[1] = tail_[2];
        tail_length_ = 2;
      }
      tail_[tail_length_++] = c;
    }
  }

  rtfile::FileHandle handle_;
  std::array<char, kReadBufferSize> buffer_{};
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::array<char, 3> tail_{};
  std::size_t tail_length_ = 0;
  bool failed_ = false;
};

class Rewrite {
 public:
  Rewrite(WorkArea& area, ChangeSet& changes)
      : area_(area), file_(area.last_file()), changes_(changes), out_(area.work_handle) {}

  [[nodiscard]] bool run();

 private:
  // Copies the old text up to `to` (from where the copy stands).
  void copy_to(std::uint64_t to) {
    while (position_ < to && !out_.failed()) {
      std::span<const char> bytes = area_.reader.bytes_at(file_.source, position_);
      if (bytes.empty()) {
        out_.fail();
        return;
      }
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), to - position_));
      out_.put(std::string_view(bytes.data(), piece));
      position_ += piece;
    }
  }
  void line(std::string_view text) {
    out_.put(text);
    out_.put(kLineEnd);
  }
  void empty_line_unless_there() {
    if (!out_.at_empty_line()) out_.put(kLineEnd);
  }
  void lines(const RtVector<RtString>& texts) {
    for (const RtString& text : texts) line(text);
  }
  void changed_section(const SectionRecord& record, SectionEdit& edit);
  void new_section(const SectionEdit& edit);

  WorkArea& area_;
  IniFile& file_;
  ChangeSet& changes_;
  Writer out_;
  std::uint64_t position_ = 0;  // of the old text copied so far
};

void Rewrite::changed_section(const SectionRecord& record, SectionEdit& edit) {
  if (edit.replaced) {
    copy_to(record.first_line);
    position_ = std::max(position_, record.text_end());
    lines(edit.appended);
    empty_line_unless_there();
    return;
  }
  std::sort(edit.tag_edits.begin(), edit.tag_edits.end(),
            [](const TagEdit& a, const TagEdit& b) { return a.line_start < b.line_start; });
  for (const TagEdit& tag : edit.tag_edits) {
    copy_to(tag.line_start);
    position_ = std::max(position_, tag.next_line);
    if (!tag.removed) line(tag.line);
  }
  const std::uint64_t insert = edit.extended ? record.text_end() : record.last_line_end;
  copy_to(insert);
  lines(edit.appended);
  if (edit.extended) empty_line_unless_there();
}

// A name as a header writes it: the characters that would end it or be
// taken for an escape get a backslash.
void Rewrite::new_section(const SectionEdit& edit) {
  const Indicators& ind = file_.indicators;
  empty_line_unless_there();
  RtString header;
  header.push_back(ind.open);
  for (char c : edit.name) {
    if (c == ind.close || c == ind.comment || c == '\\') header.push_back('\\');
    header.push_back(c);
  }
  header.push_back(ind.close);
  line(header);
  lines(edit.appended);
}

bool Rewrite::run() {
  std::uint32_t next = 0;
  SectionRecord record;
  for (std::uint32_t at = 0; at < file_.sections.end && !out_.failed(); at = next) {
    if (!read_section(area_.section_page, file_.sections, at, record, next)) return false;
    if (record.changed == 0) continue;
    if (SectionEdit* edit = edit_of_record(changes_, at)) changed_section(record, *edit);
  }
  copy_to(file_.lines_end);
  for (const SectionEdit& edit : changes_.sections) {
    if (edit.record == kNoRecord) new_section(edit);
  }
  copy_to(file_.source.size);
  return !area_.reader.failed() && out_.finish();
}

}  // namespace

bool write_new_version(WorkArea& area) {
  if (area.count == 0 || area.work_handle == 0) return false;
  ChangeSet empty;
  ChangeSet& changes = area.changes != nullptr ? *area.changes : empty;
  area.reader.clear_failure();
  Rewrite rewrite(area, changes);
  return rewrite.run();
}

}  // namespace druv::config::ini

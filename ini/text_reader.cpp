// Lines and bytes of INI files through the 4096-byte read buffer.
#include "ini/text_reader.h"

#include <algorithm>

namespace druv::config::ini {

bool TextReader::fill(const TextSource& source, std::uint64_t position) {
  // The buffer is about to be overwritten, so it counts as empty until the read has succeeded; a
  // failed read can then never pass off old bytes as current.
  valid_ = false;
  if (position >= source.size) return false;
  // Stops at the end of the file: with size 6000 and position 5000, 1000 bytes are requested, not
  // 4096.
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(kReadBufferSize, source.size - position));
  std::uint64_t offset = position;
  const rtfile::RunTimeStatus status = rtfile::read_file(
      source.handle, offset, std::as_writable_bytes(std::span(buffer_.data(), count)), 0);
  if (!status.ok()) {
    // Reaching the end of the file also returns false but leaves this flag alone, which is how
    // callers tell the two apart.
    failed_ = true;
    return false;
  }
  handle_ = source.handle;
  start_ = position;
  length_ = count;
  valid_ = true;
  return true;
}

std::span<const char> TextReader::bytes_at(const TextSource& source, std::uint64_t position) {
  const bool held =
      valid_ && handle_ == source.handle && position >= start_ && position < start_ + length_;
  if (!held && !fill(source, position)) return {};
  // With 1000 bytes held from 5000, position 5100 skips 100 and yields 900.
  const std::size_t skip = static_cast<std::size_t>(position - start_);
  return std::span<const char>(buffer_.data() + skip, length_ - skip);
}

bool TextReader::line_at(const TextSource& source, std::uint64_t position, RawLine& line) {
  LineAssembler assembler;
  assembler.begin(position);
  std::uint64_t at = position;
  while (at < source.size) {
    const std::span<const char> bytes = bytes_at(source, at);
    if (bytes.empty()) return false;
    // A line may outgrow the buffer; the assembler keeps its state across refills.
    at += assembler.feed(bytes);
    if (assembler.ended()) return false;
    if (assembler.complete()) {
      line = assembler.line();
      return true;
    }
  }
  return false;
}

}  // namespace druv::config::ini

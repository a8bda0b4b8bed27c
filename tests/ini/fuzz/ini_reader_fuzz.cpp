// libFuzzer target for the whole INI reader behind QVINI.  The first input
// byte chooses the name comparison and the buffer width; the rest is written
// as an INI file in a temporary directory made once per run.  The file is
// opened for reading (function 1) and walked: every section name (30/31),
// for each section its lines (10/11), its tags (22/23) and the value of each
// tag (20), then closed (3).  Every buffer handed to QVINI is a heap block of
// exactly its declared length, so that the address sanitizer sees any write
// beyond it; returned lengths must fit their buffers, and every walk is
// bounded by the number of lines the input can hold.  The directory is
// removed when the run ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "druv/ini.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A heap block of exactly `size` bytes (one more when `size` is 0).
struct Buffer {
  explicit Buffer(std::size_t size) : bytes(std::make_unique<char[]>(size == 0 ? 1 : size)) {}
  std::unique_ptr<char[]> bytes;
  char* data() { return bytes.get(); }
};

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() /
                ("druv-ini-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

struct Walk {
  IniControlBlock block{};
  std::uint16_t width = 0;
  std::size_t limit = 0;  // bound of every first/next loop

  std::uint16_t call(std::uint16_t function, void* section, void* tag, void* value) {
    block.function = function;
    check(QVINI(&block, section, tag, value) == 0);
    return block.status;
  }

  void lines(const std::string& section) {
    std::string name = section;
    block.section_length = static_cast<std::uint16_t>(name.size());
    Buffer line(width);
    block.text_length = width;
    std::uint16_t status = call(DRUV_INI_FIRST_LINE, name.data(), line.data(), nullptr);
    for (std::size_t n = 0; status == DRUV_INI_DONE; ++n) {
      check(n <= limit && block.text_length <= width && block.file_count == 1);
      block.text_length = width;
      status = call(DRUV_INI_NEXT_LINE, nullptr, line.data(), nullptr);
    }
    check(status == DRUV_INI_NOT_FOUND || status == DRUV_INI_NO_MORE);
  }

  void read_value(const std::string& section, const char* tag_text, std::uint16_t tag_length) {
    std::string name = section;
    Buffer tag(tag_length);
    std::memcpy(tag.data(), tag_text, tag_length);
    Buffer value(width);
    block.section_length = static_cast<std::uint16_t>(name.size());
    block.tag_length = tag_length;
    block.text_length = width;
    const std::uint16_t status = call(DRUV_INI_VALUE, name.data(), tag.data(), value.data());
    check(status == DRUV_INI_DONE || status == DRUV_INI_NOT_FOUND);
    if (status == DRUV_INI_DONE) check(block.text_length <= width);
  }

  void tags(const std::string& section) {
    std::string name = section;
    Buffer tag(width), value(width);
    std::vector<std::string> found;
    block.section_length = static_cast<std::uint16_t>(name.size());
    block.tag_length = width;
    block.text_length = width;
    std::uint16_t status = call(DRUV_INI_FIRST_TAG, name.data(), tag.data(), value.data());
    for (std::size_t n = 0; status == DRUV_INI_DONE; ++n) {
      check(n <= limit && block.tag_length <= width && block.text_length <= width);
      if (found.size() < 8) found.emplace_back(tag.data(), block.tag_length);
      block.tag_length = width;
      block.text_length = width;
      status = call(DRUV_INI_NEXT_TAG, nullptr, tag.data(), value.data());
    }
    check(status == DRUV_INI_NOT_FOUND || status == DRUV_INI_NO_MORE);
    for (const std::string& t : found) {
      read_value(section, t.data(), static_cast<std::uint16_t>(t.size()));
    }
  }

  void sections() {
    Buffer name(width);
    std::vector<std::string> found;
    block.section_length = width;
    std::uint16_t status = call(DRUV_INI_FIRST_SECTION, name.data(), nullptr, nullptr);
    for (std::size_t n = 0; status == DRUV_INI_DONE; ++n) {
      check(n <= limit && block.section_length <= width);
      if (found.size() < 16) found.emplace_back(name.data(), block.section_length);
      block.section_length = width;
      status = call(DRUV_INI_NEXT_SECTION, name.data(), nullptr, nullptr);
    }
    check(status == DRUV_INI_NOT_FOUND || status == DRUV_INI_NO_MORE);
    for (const std::string& s : found) {
      lines(s);
      tags(s);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto path = work_dir() / "input.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    check(out.good());
  }
  Walk walk;
  walk.block.length = DRUV_INI_BLOCK_LENGTH;
  walk.block.file_count = 1;
  walk.block.name_compare = data[0] & 1;
  walk.width = static_cast<std::uint16_t>((data[0] >> 1) * 3);  // 0 to 381
  walk.limit = size;

  std::string name = path.string();
  Buffer file_name(name.size());
  std::memcpy(file_name.data(), name.data(), name.size());
  walk.block.text_length = static_cast<std::uint16_t>(name.size());
  const std::uint16_t opened = walk.call(DRUV_INI_OPEN_READ, nullptr, file_name.data(), nullptr);
  if (opened != DRUV_INI_DONE) {
    check(walk.block.handle == 0);
    return 0;
  }
  check(walk.block.handle != 0);
  walk.sections();
  // Lines and tags of no section (before the first header), by the empty name.
  walk.lines("");
  walk.read_value("", "X", 1);
  check(walk.call(DRUV_INI_CLOSE, nullptr, nullptr, nullptr) == DRUV_INI_DONE);
  check(walk.block.handle == 0);
  return 0;
}

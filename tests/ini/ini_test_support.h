// Helpers of the INI reader tests: from the shared test support a temporary
// directory with INI files and variables set through the run-time's
// environment for one test, and a caller of QVINI that builds control blocks and arguments the way
// COBOL callers do (fixed fields, lengths in the block).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ini/ini_reader.h"
#include "ini/open_close.h"
#include "druv/ini.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace druv::config::ini::test {

using test_support::ScopedVariables;
using test_support::TempDir;

// One caller of QVINI with its own control block.
class Ini {
 public:
  Ini() {
    std::memset(&block, 0, sizeof block);
    block.length = DRUV_INI_BLOCK_LENGTH;
    block.file_count = 1;
  }

  std::uint16_t call(std::uint16_t function, void* section = nullptr, void* tag = nullptr,
                     void* value = nullptr) {
    block.function = function;
    EXPECT_EQ(QVINI(&block, section, tag, value), 0);
    return block.status;
  }

  // Opens the files: each name in a field as wide as the longest.
  std::uint16_t open(const std::vector<std::string>& names,
                     std::uint16_t function = DRUV_INI_OPEN_READ) {
    std::size_t width = 0;
    for (const auto& name : names) width = std::max(width, name.size());
    names_.clear();
    for (const auto& name : names) {
      std::string field = name;
      field.resize(width, ' ');
      names_ += field;
    }
    block.file_count = static_cast<std::uint8_t>(names.size());
    block.text_length = static_cast<std::uint16_t>(width);
    return call(function, nullptr, names_.data());
  }
  std::uint16_t open(const std::string& name, std::uint16_t function = DRUV_INI_OPEN_READ) {
    return open(std::vector<std::string>{name}, function);
  }
  std::uint16_t close() { return call(DRUV_INI_CLOSE); }

  // Function 20 with a value buffer of `width` characters filled with "#".
  std::uint16_t value(std::string section, std::string tag, std::string& out,
                      std::size_t width = 256) {
    std::string buffer(width, '#');
    set_section(section);
    block.tag_length = static_cast<std::uint16_t>(tag.size());
    block.text_length = static_cast<std::uint16_t>(width);
    const std::uint16_t status = call(DRUV_INI_VALUE, section.data(), tag.data(), buffer.data());
    out = status == 0 ? buffer.substr(0, block.text_length) : std::string();
    last_buffer = buffer;
    return status;
  }

  // Functions 10 and 11 with a line buffer of `width` characters.
  std::uint16_t first_line(std::string section, std::string& out, std::size_t width = 256) {
    set_section(section);
    return line(DRUV_INI_FIRST_LINE, section.data(), out, width);
  }
  std::uint16_t next_line(std::string& out, std::size_t width = 256) {
    return line(DRUV_INI_NEXT_LINE, nullptr, out, width);
  }
  // Every line of a section (10, then 11 until the status is not 0).
  std::vector<std::string> lines(const std::string& section) {
    std::vector<std::string> all;
    std::string text;
    for (std::uint16_t s = first_line(section, text); s == 0; s = next_line(text)) {
      all.push_back(text);
    }
    return all;
  }

  // Function 21.
  std::uint16_t set(std::string section, std::string tag, std::string value,
                    std::size_t width = 40) {
    set_section(section);
    block.tag_length = static_cast<std::uint16_t>(tag.size());
    value.resize(width, ' ');
    block.text_length = static_cast<std::uint16_t>(width);
    return call(DRUV_INI_SET_VALUE, section.data(), tag.data(), value.data());
  }

  // Functions 15 and 16: lines in fields of `width` characters.
  std::uint16_t section_lines(std::uint16_t function, std::string section,
                              const std::vector<std::string>& lines, std::size_t width = 40) {
    set_section(section);
    std::string fields;
    for (const auto& l : lines) {
      std::string field = l;
      field.resize(width, ' ');
      fields += field;
    }
    block.entries = static_cast<std::uint32_t>(lines.size());
    block.text_length = static_cast<std::uint16_t>(width);
    return call(function, section.data(), fields.data());
  }

  void set_section(const std::string& section) {
    block.section_length = static_cast<std::uint16_t>(section.size());
  }

  IniControlBlock block;
  std::string last_buffer;

 private:
  std::uint16_t line(std::uint16_t function, char* section, std::string& out, std::size_t width) {
    std::string buffer(width, '#');
    block.text_length = static_cast<std::uint16_t>(width);
    const std::uint16_t status = call(function, section, buffer.data());
    out = status == 0 ? buffer.substr(0, block.text_length) : std::string();
    last_buffer = buffer;
    return status;
  }

  std::string names_;
};

// A test with a temporary directory that is also COBDIR and HOME.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.set("COBDIR", dir.path());
    vars.set("HOME", dir.path());
  }
  // Handles a failed test left open must not hold files of the next one.
  void TearDown() override { release_all_handles(); }

  TempDir dir;
  ScopedVariables vars;
};

}  // namespace druv::config::ini::test

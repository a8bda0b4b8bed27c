// Helpers of the stripe layer's tests: a scratch directory removed
// afterwards, INI files written into it, the layer reset around each test,
// file contents read back with plain system calls, and a ByteStream wrapper
// that counts calls and fails chosen ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stripe/byte_stream.h"
#include "stripe/settings.h"
#include "stripe/stripe_layer.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace druv::stripe::testing {

using test_support::file_exists;
using test_support::read_file_contents;
using test_support::size_of_file;
using test_support::TempDir;
using test_support::write_file_contents;

// Settings from a table: {section, tag} -> value text.
class TableSource final : public SettingsSource {
 public:
  TableSource() = default;
  TableSource(
      std::initializer_list<std::pair<const std::pair<std::string, std::string>, std::string>>
          entries)
      : values_(entries) {}
  void set(const std::string& section, const std::string& tag, const std::string& value) {
    values_[{section, tag}] = value;
  }
  std::optional<TagValue> find(std::string_view section, std::string_view tag) override {
    asked_.push_back(std::string(tag));
    auto it = values_.find({std::string(section), std::string(tag)});
    if (it == values_.end()) return std::nullopt;
    return tag_value(it->second);
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::vector<std::string> asked_;
};

// Counts calls and fails the ones asked for with a chosen status.
class FaultyStream final : public ForwardingByteStream {
 public:
  FaultyStream() : ForwardingByteStream(system_byte_stream()) {}

  // The next `times` calls of the kind fail with `status`.
  int fail_reads = 0, fail_writes = 0, fail_closes = 0, fail_creates = 0, fail_sizes = 0;
  int fail_vfile_opens = 0;
  RunTimeStatus failure = RunTimeStatus::error(rtfile::bserr::kOther);
  int reads = 0, writes = 0, closes = 0, creates = 0, opens = 0, sizes = 0;
  std::vector<FileName> created;

  RunTimeStatus read(FileHandle handle, std::uint64_t offset,
                     std::span<std::byte> buffer) override {
    ++reads;
    if (fail_reads > 0) return --fail_reads, failure;
    return ForwardingByteStream::read(handle, offset, buffer);
  }
  RunTimeStatus size(FileHandle handle, std::uint64_t& size) override {
    ++sizes;
    if (fail_sizes > 0) return --fail_sizes, failure;
    return ForwardingByteStream::size(handle, size);
  }
  RunTimeStatus write(FileHandle handle, std::uint64_t offset,
                      std::span<const std::byte> data) override {
    ++writes;
    if (fail_writes > 0) return --fail_writes, failure;
    return ForwardingByteStream::write(handle, offset, data);
  }
  RunTimeStatus close(FileHandle handle) override {
    ++closes;
    if (fail_closes > 0) {
      // A failed close still releases the handle, as the byte-stream layer's does.
      --fail_closes;
      (void)ForwardingByteStream::close(handle);
      return failure;
    }
    return ForwardingByteStream::close(handle);
  }
  rtfile::VfileOpen open_vfile() override {
    if (fail_vfile_opens > 0) return --fail_vfile_opens, rtfile::VfileOpen{};
    return ForwardingByteStream::open_vfile();
  }
  RunTimeStatus open(const FileName& name, std::uint8_t access, std::uint8_t deny,
                     std::uint8_t& device, FileHandle& handle) override {
    ++opens;
    return ForwardingByteStream::open(name, access, deny, device, handle);
  }
  RunTimeStatus create(const FileName& name, std::uint8_t access, std::uint8_t deny,
                       std::uint8_t& device, FileHandle& handle) override {
    ++creates;
    created.push_back(name);
    if (fail_creates > 0) return --fail_creates, failure;
    return ForwardingByteStream::create(name, access, deny, device, handle);
  }
};

// Installs a stream for the life of the object.
class UseStream {
 public:
  explicit UseStream(ByteStream& stream) : previous_(use_byte_stream(&stream)) {}
  ~UseStream() { use_byte_stream(previous_); }
  UseStream(const UseStream&) = delete;
  UseStream& operator=(const UseStream&) = delete;

 private:
  ByteStream* previous_;
};

inline constexpr std::uint8_t kReadWrite = 3;
inline constexpr std::uint8_t kDenyNone = 3;

// A fixture with a scratch directory and a freshly reset layer.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_layer(); }
  void TearDown() override { reset_layer(); }

  // Writes the INI file and initialises the layer with it.
  RunTimeStatus init_with(const std::string& ini_text) {
    const std::string ini = dir_.path("stripe.ini");
    write_file_contents(ini, ini_text);
    return initialize(ini);
  }

  StripeHandle create(const std::string& name, std::uint8_t kind = kOpenOrdinary) {
    StripeHandle handle;
    std::uint8_t device = 0;
    RunTimeStatus status = create_file(name, kReadWrite, kDenyNone, device, kind, handle);
    EXPECT_EQ(status.value(), 0u) << "create " << name;
    return handle;
  }
  StripeHandle open(const std::string& name, std::uint8_t kind = kOpenOrdinary) {
    StripeHandle handle;
    std::uint8_t device = 0;
    RunTimeStatus status = open_file(name, kReadWrite, kDenyNone, device, kind, handle);
    EXPECT_EQ(status.value(), 0u) << "open " << name;
    return handle;
  }
  static std::uint32_t write(StripeHandle handle, std::uint64_t offset, const std::string& data) {
    return write_file(handle, offset, std::as_bytes(std::span(data.data(), data.size()))).value();
  }
  static std::string read(StripeHandle handle, std::uint64_t offset, std::size_t count,
                          std::uint32_t* status = nullptr) {
    std::string out(count, '\0');
    RunTimeStatus result =
        read_file(handle, offset, std::as_writable_bytes(std::span(out.data(), out.size())));
    if (status != nullptr) *status = result.value();
    return out;
  }
  static std::uint64_t size(StripeHandle handle) {
    std::uint64_t value = 0;
    EXPECT_EQ(seek_end(handle, value).value(), 0u);
    return value;
  }

  TempDir dir_;
};

}  // namespace druv::stripe::testing

// Shared fixtures of the core handler and routing layer tests:
//   TestRecord        a FileControl with its name and record area, driven
//                     through a chosen entry point (XFH_FUNC, QVFH, DrUvCall)
//   ProbeOrganisation a small organisation built only from the common steps
//                     (open checks, join or create, physical open or create,
//                     header write/read/compare, register; close common), put
//                     in place of a real one for the length of a test
//   MemoryFiles       an in-memory physical layer with counters and injected
//                     failures, put in place of the stripe layer
//   TempDir           a directory of real files for the stripe layer
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/close_common.h"
#include "xfh/file_header.h"
#include "xfh/open_common.h"
#include "xfh/organisation.h"
#include "xfh/physical_open.h"

namespace druv::testing {

using EntryPoint = int32_t (*)(unsigned char*, unsigned char*);

// TestRecord keeps one of these three wrappers as its EntryPoint and sends each request through
// it, so the same test steps can run against another layer by changing one constructor argument.
inline int32_t call_core(unsigned char* op, unsigned char* fcd) { return XFH_FUNC(op, fcd); }
inline int32_t call_router(unsigned char* op, unsigned char* fcd) { return QVFH(op, fcd); }
inline int32_t call_outer(unsigned char* op, unsigned char* fcd) { return DrUvCall(op, fcd); }

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/druv-xfh-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure there instead of throwing, which a
    // destructor must not do. A directory that cannot be removed is left behind without failing
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Joins the names without checking them. An empty name gives the directory itself with a
  // trailing slash.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

 private:
  std::string path_;
};

// A FileControl record of 128 bytes with its own name and record area.
class TestRecord {
 public:
  // Prepares a closed record with both record lengths at 80. Fields not set here stay zero, so
  // tests set further flags through at() before they open the file.
  explicit TestRecord(std::string name, std::uint8_t organization = DRUV_ORG_RECORD_SEQUENTIAL,
                      EntryPoint entry = call_core)
      : name_(std::move(name)), entry_(entry) {
    fcd_[DRUV_FC_ORGANIZATION] = organization;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], 80);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], 80);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    point_at_name();
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
  }
  // The bytes hold pointers to this object's name and record area, so a plain copy would carry
  // pointers into the original. copy_to copies those pointers on purpose: the other record then
  // uses this one's name and area and must not outlive it.
  TestRecord(const TestRecord&) = delete;
  TestRecord& operator=(const TestRecord&) = delete;

  // Builds the two-byte operation, family first, and sends it. The caller gets the status found in
  // the record, while the entry point's own return value is kept for last_result(), since the two
  // can differ.
  uint16_t call(std::uint8_t family, std::uint8_t code) {
    unsigned char op[2] = {family, code};
    last_result_ = entry_(op, fcd_.data());
    return status();
  }
  uint16_t fa(std::uint8_t code) { return call(DRUV_OP_FAMILY_STANDARD, code); }
  uint16_t special(std::uint8_t code) { return call(DRUV_OP_FAMILY_SPECIAL, code); }
  // The open mode is passed directly as the operation code, so no translation table is needed.
  uint16_t open(std::uint8_t mode) { return fa(mode); }
  uint16_t close() { return fa(DRUV_OP_CLOSE); }

  uint16_t status() const { return druv_file_status(fcd_.data()); }
  int32_t last_result() const { return last_result_; }
  // Reads the mode byte that the record holds now: values below DRUV_OPEN_CLOSED count as open.
  bool is_open() const { return fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED; }
  // Gives a writable reference to a raw byte with no range check. The offset must be below 128.
  std::uint8_t& at(std::size_t offset) { return fcd_[offset]; }
  std::uint16_t be16(std::size_t offset) const { return druv_get_be16(&fcd_[offset]); }
  void set_be16(std::size_t offset, std::uint16_t v) { druv_put_be16(&fcd_[offset], v); }
  std::uint32_t be32(std::size_t offset) const { return druv_get_be32(&fcd_[offset]); }
  // The handle is copied in native byte order, unlike the fields read by be16 and be32, which are
  // big-endian.
  std::uint32_t handle() const {
    std::uint32_t h;
    std::memcpy(&h, &fcd_[DRUV_FC_FILE_HANDLE], sizeof h);
    return h;
  }
  std::array<std::uint8_t, 128>& bytes() { return fcd_; }
  std::array<std::uint8_t, 512>& record() { return record_; }
  const std::string& name() const { return name_; }
  // Assigning the string can move its buffer and change its length, so the record's pointer and
  // length must be set again at once.
  void set_name(std::string name) {
    name_ = std::move(name);
    point_at_name();
  }
  // A copy of this record's bytes in `other` (the caller's copy of a record).
  void copy_to(TestRecord& other) const { other.fcd_ = fcd_; }

 private:
  // The length travels in a 16-bit field beside the pointer, so a name must stay below 65536
  // bytes.
  void point_at_name() {
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
  }

  std::string name_;
  EntryPoint entry_;
  std::array<std::uint8_t, 128> fcd_{};
  std::array<std::uint8_t, 512> record_{};
  int32_t last_result_ = 0;
};

// A header as the probe organisation writes it.
inline std::array<std::uint8_t, 128> probe_header(std::uint8_t organization,
                                                  std::uint8_t recording_mode,
                                                  std::uint32_t max_length,
                                                  std::uint32_t min_length) {
  // The lengths are 32-bit big-endian: the maximum takes 0x36 to 0x39 and the minimum 0x3A to
  // 0x3D, so a length of 80 is stored as 00 00 00 50. Bytes not set here stay zero.
  std::array<std::uint8_t, 128> h{};
  h[0] = 0x30;
  h[1] = 0x7E;
  h[0x24] = 0x00;
  h[0x25] = 0x3E;
  h[0x27] = organization;
  h[0x30] = recording_mode;
  druv_put_be32(&h[0x36], max_length);
  druv_put_be32(&h[0x3A], min_length);
  return h;
}

// An organisation made of the common steps only.  Files get a 128-byte
// header; READ NEXT answers "10"; START answers `start_status`; the data
// buffer write at CLOSE and 00 0C answers `buffer_status`.
class ProbeOrganisation : public xfh::Organisation {
 public:
  // Tests change these two statuses between calls to choose how the next buffer write or START
  // ends.
  xfh::FileStatus buffer_status = xfh::status::kOk;
  xfh::FileStatus start_status = xfh::status::kOk;
  int released_opens = 0;
  int released_files = 0;

  // Runs the common steps in their required order and stops at the first that fails. The step's
  // failure is held in the call, so a plain return is enough to pass it on.
  void open(xfh::Call& call) override {
    using namespace xfh;
    // The no-rewind forms are turned into the plain ones before the common checks run, so the
    // later steps meet just one code for each kind of open.
    if (call.op.fa_code == DRUV_OP_OPEN_INPUT_NO_REWIND) call.op.fa_code = DRUV_OP_OPEN_INPUT;
    if (call.op.fa_code == DRUV_OP_OPEN_OUTPUT_NO_REWIND) call.op.fa_code = DRUV_OP_OPEN_OUTPUT;
    if (!open_checks_and_preparation(call).successful()) return;
    // The sizes are raised before the join-or-create step, which follows directly and works with
    // the contexts they describe.
    call.progress.file_context_size += 16;
    call.progress.open_context_size += 8;
    if (!join_or_create_file_context(call).successful()) return;
    // An open that joins an existing file context skips the physical open and the header, as the
    // first opener has done both.
    if (!call.progress.joined) {
      bool created = false;
      if (!open_or_create_data_file(call, true, created).successful()) return;
      if (call.file->physical_present && !header(call, created).successful()) return;
    }
    (void)register_open(call);
  }
  void close(xfh::Call& call) override { (void)xfh::close_common(call); }
  // READ NEXT never returns a record, so tests get a predictable end of file without writing data.
  // Other functions that reach this point are refused as unsupported.
  void operate(xfh::Call& call) override {
    switch (call.op.function) {
      case xfh::FunctionClass::kReadNext:
        (void)call.fail(xfh::status::kEndOfFile);
        break;
      case xfh::FunctionClass::kStart:
        (void)call.fail(start_status);
        break;
      default:
        (void)call.fail(xfh::status::kUnsupported);
    }
  }
  xfh::FileStatus write_data_buffer(xfh::Call&) override { return buffer_status; }
  void release_open(xfh::OpenContext&) override { ++released_opens; }
  void release_file(xfh::FileContext&) override { ++released_files; }

 private:
  // A new file gets a header built from the context, and its data ends where the header ends. An
  // existing file's header is read and compared with the context instead, and a mismatch becomes
  // the result of the open.
  static xfh::FileStatus header(xfh::Call& call, bool created) {
    using namespace xfh;
    FileContext& file = *call.file;
    file.has_header = true;
    file.data_start = kHeaderSize;
    if (created) {
      const auto h = probe_header(file.organization, file.recording_mode, file.max_record_length,
                                  file.min_record_length);
      file.end_of_file = kHeaderSize;
      return write_header(call, file.data_handle, h);
    }
    // An empty span means that the read failed, and the reason is then in the call's status. The
    // check must come before first(), which needs at least kHeaderSize bytes.
    std::span<std::uint8_t> bytes = read_header(call, file.data_handle);
    if (bytes.empty()) return call.status();
    return compare_header(call, header_attributes(bytes.first<kHeaderSize>()));
  }
};

// The probe organisation in place of organisation `n` for a scope.
class ScopedOrganisation {
 public:
  // Registering returns the organisation that was there before, and the destructor puts it back.
  // Nested scopes for the same number must end in reverse order, and the organisation must outlive
  // the scope.
  explicit ScopedOrganisation(xfh::Organisation* org, std::uint8_t n = DRUV_ORG_RECORD_SEQUENTIAL)
      : n_(n), before_(xfh::register_organisation(n, org)) {}
  ~ScopedOrganisation() { (void)xfh::register_organisation(n_, before_); }
  ScopedOrganisation(const ScopedOrganisation&) = delete;
  ScopedOrganisation& operator=(const ScopedOrganisation&) = delete;

 private:
  std::uint8_t n_;
  xfh::Organisation* before_;
};

// Files held in memory.  Handles count from 1; `open_handles` says how many
// are open.  Failures can be injected per routine.
class MemoryFiles : public xfh::PhysicalFiles {
 public:
  // Contents are kept by name and survive a close, so a test can fill a file beforehand or inspect
  // it afterwards.
  std::map<std::string, std::vector<std::byte>> files;
  int opens = 0;
  int creates = 0;
  int open_handles = 0;
  std::uint32_t close_result = 0;  // answered (once) by the next close
  int locked_opens = 0;            // this many opens answer 9/065 first

  std::uint32_t open_file(xfh::PhysicalOpen& r, xfh::StripeHandle& handle) override {
    // Refused opens are counted too: with locked_opens at 2, the third attempt is the first to
    // look for the file, and opens is then 3.
    ++opens;
    if (locked_opens > 0) {
      --locked_opens;
      return DRUV_STATUS_9(65);
    }
    auto it = files.find(std::string(r.name));
    if (it == files.end()) return DRUV_STATUS_9(13);
    return give_handle(it->first, handle);
  }
  std::uint32_t create_file(xfh::PhysicalOpen& r, xfh::StripeHandle& handle) override {
    ++creates;
    // The index operator adds a missing name, and clear() empties an existing file, so creating
    // over an old file truncates it.
    files[std::string(r.name)].clear();
    return give_handle(std::string(r.name), handle);
  }
  std::uint32_t close_file(xfh::StripeHandle handle) override {
    // An injected failure returns before the handle is erased. The handle stays open and
    // open_handles keeps its value, so a second close of the same handle can succeed.
    if (close_result != 0) {
      const std::uint32_t r = close_result;
      close_result = 0;
      return r;
    }
    // Erasing nothing means that the handle was never given out or is closed already, so a double
    // close shows as 9/002.
    if (handles_.erase(handle) == 0) return DRUV_STATUS_9(2);
    --open_handles;
    return 0;
  }
  std::uint32_t read_file(xfh::StripeHandle handle, std::uint64_t offset,
                          std::span<std::byte> buffer) override {
    auto& data = files[handles_.at(handle)];
    // For a file of 100 bytes, reading 80 bytes at offset 40 copies the 60 that exist and answers
    // 9/018, while reading at offset 100 copies nothing and answers status 10.
    if (offset >= data.size()) return DRUV_STATUS('1', '0');
    const std::size_t n = std::min<std::size_t>(buffer.size(), data.size() - offset);
    std::memcpy(buffer.data(), data.data() + offset, n);
    return n == buffer.size() ? 0 : DRUV_STATUS_9(18);
  }
  std::uint32_t write_file(xfh::StripeHandle handle, std::uint64_t offset,
                           std::span<const std::byte> in) override {
    auto& data = files[handles_.at(handle)];
    // Growing fills any gap with zero bytes: writing 80 bytes at offset 128 of an empty file makes
    // it 208 bytes long, the first 128 of them zero.
    if (data.size() < offset + in.size()) data.resize(offset + in.size());
    std::memcpy(data.data() + offset, in.data(), in.size());
    return 0;
  }
  std::uint32_t seek_end(xfh::StripeHandle handle, std::uint64_t& size) override {
    size = files[handles_.at(handle)].size();
    return 0;
  }
  std::uint32_t flush_file(xfh::StripeHandle) override { return 0; }
  std::uint32_t delete_file(std::string_view name) override {
    return files.erase(std::string(name)) == 1 ? 0 : DRUV_STATUS_9(13);
  }

 private:
  std::uint32_t give_handle(const std::string& name, xfh::StripeHandle& handle) {
    // The counter is raised first and closed numbers are not given out again, so an old handle
    // cannot come to mean another file.
    handle = ++next_;
    handles_[handle] = name;
    ++open_handles;
    return 0;
  }
  std::map<xfh::StripeHandle, std::string> handles_;
  xfh::StripeHandle next_ = 0;
};

class ScopedPhysicalFiles {
 public:
  // Works as ScopedOrganisation does, for the whole physical layer. Declare it after the layer it
  // installs, so that the previous layer returns before this one is destroyed.
  explicit ScopedPhysicalFiles(xfh::PhysicalFiles* layer)
      : before_(xfh::replace_physical_files(layer)) {}
  ~ScopedPhysicalFiles() { (void)xfh::replace_physical_files(before_); }
  ScopedPhysicalFiles(const ScopedPhysicalFiles&) = delete;
  ScopedPhysicalFiles& operator=(const ScopedPhysicalFiles&) = delete;

 private:
  xfh::PhysicalFiles* before_;
};

}  // namespace druv::testing

// 00 06, file information: see file_operations.h.
#include <array>
#include <cstring>

#include "druv/filecontrol.h"
#include "xfh/btrieve_route.h"
#include "xfh/core_state.h"
#include "xfh/file_header.h"
#include "xfh/file_names.h"
#include "xfh/file_operations.h"
#include "xfh/organisation.h"
#include "xfh/physical_open.h"

namespace druv::xfh {
namespace {

constexpr std::size_t kNodeProbe = 6;

// A file open for the question: opened here (and closed again), or the
// data handle of the same file open in the process.
class InfoFile {
 public:
  InfoFile() = default;
  InfoFile(const InfoFile&) = delete;
  InfoFile& operator=(const InfoFile&) = delete;
  ~InfoFile() {
    if (owned_) (void)physical_files().close_file(handle_);
  }

  // 0 or the open's result.
  std::uint32_t open(const Call& call, std::string_view name, bool allow_shared) {
    PhysicalOpen r;
    r.name = name;
    r.access = completed_access(call, kAccessRead);
    r.deny = kDenyNone;
    const std::uint32_t result = physical_files().open_file(r, handle_);
    if (result == 0) {
      owned_ = true;
      return 0;
    }
    if (allow_shared && FileStatus::from_result(result) == status::kFileLocked) {
      for (FileContext* f = core().files.head(); f != nullptr; f = f->next) {
        if (f->physical_present && f->file_name() == name) {
          handle_ = f->data_handle;
          return 0;
        }
      }
    }
    return result;
  }
  StripeHandle handle() const { return handle_; }

 private:
  StripeHandle handle_ = kNoStripeHandle;
  bool owned_ = false;
};

bool read_exactly(StripeHandle handle, std::span<std::byte> buffer) {
  return physical_files().read_file(handle, 0, buffer) == 0;
}

// The first node of an index file begins 00 00 ?? ?? 02 02 (formats 3 and
// up) or FE 53 02 02 04 04 (formats 1 and 2).
bool index_node_recognised(const Call& call, std::string_view index_name) {
  if (index_name.empty()) return false;
  InfoFile index;
  if (index.open(call, index_name, false) != 0) return false;
  std::array<std::uint8_t, kNodeProbe> node{};
  if (!read_exactly(index.handle(), std::as_writable_bytes(std::span(node)))) return false;
  const bool tree = node[0] == 0 && node[1] == 0 && node[4] == 2 && node[5] == 2;
  const bool fixed_slot = node == std::array<std::uint8_t, kNodeProbe>{0xFE, 0x53, 2, 2, 4, 4};
  return tree || fixed_slot;
}

void report_header(CallFields& f, const HeaderAttributes& h) {
  if (f.organization == DRUV_ORG_FROM_HEADER) f.organization = h.organization;
  f.max_record_length = static_cast<std::uint16_t>(h.max_record_length);
  f.min_record_length = static_cast<std::uint16_t>(h.min_record_length);
  f.recording_mode = h.recording_mode;
  f.compression = h.compression;
  // An open FileControl keeps its format: every call reads it to choose the
  // route, so a format taken from a damaged header would send the open
  // file's later calls, its CLOSE included, to another handler.
  if (f.open_mode >= DRUV_OPEN_CLOSED) f.file_format = h.file_format;
}

}  // namespace

void file_information(Call& call) {
  if (btrieve_file_information(call)) return;
  CallFields& f = call.fields;
  char name[kNameBufferSize];
  char index_name[kNameBufferSize];
  const auto name_length = copy_file_name(f.name, f.name_length, name);
  const auto index_length = copy_file_name(f.index_name, f.index_name_length, index_name);
  if (!name_length || *name_length == 0 || !index_length) {
    (void)call.fail(status::kBadName);
    return;
  }
  const std::string_view data_name(name, *name_length);

  std::array<std::uint8_t, kHeaderSize> header{};
  bool have_header = false;
  {
    InfoFile data;
    const std::uint32_t opened = data.open(call, data_name, true);
    if (opened != 0) {
      const FileStatus s = FileStatus::from_result(opened);
      (void)call.fail(s == FileStatus::nine(13) ? status::kFileMissing : s);
      return;
    }
    std::uint64_t size = 0;
    if (!call.fail(FileStatus::from_result(physical_files().seek_end(data.handle(), size)))) {
      return;
    }
    f.record_address = size;
    have_header = read_exactly(data.handle(), std::as_writable_bytes(std::span(header)));
  }
  const bool recognised = have_header && header_recognised(header);
  const HeaderAttributes attributes = header_attributes(header);
  const bool may_be_indexed =
      f.organization == DRUV_ORG_INDEXED || f.organization == DRUV_ORG_FROM_HEADER;
  if ((recognised && attributes.organization == DRUV_ORG_INDEXED) ||
      (!recognised && may_be_indexed &&
       index_node_recognised(call, std::string_view(index_name, *index_length)))) {
    f.organization = DRUV_ORG_INDEXED;
    organisation_for(DRUV_ORG_INDEXED).file_information(call);
    return;
  }
  if (!recognised) {
    (void)call.fail(status::kUnsupported);
    return;
  }
  // Lengths FileControl cannot carry are not reported cut to two bytes.
  if (!lengths_reportable(attributes)) {
    (void)call.fail(status::kAttributeConflict);
    return;
  }
  report_header(f, attributes);
}

}  // namespace druv::xfh

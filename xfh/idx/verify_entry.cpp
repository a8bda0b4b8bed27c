// druv_verify_indexed and druv_rebuild_indexed (druv/verify.h): the files
// opened as streams (for reading only by the check), the check of
// verify_file.h or the rebuild of special_rebuild.h over them, their
// findings handed to the caller's report routine one by one.
//
// Threads: each call has its own streams; nothing shared.
#include <fstream>
#include <memory>
#include <string>

#include "druv/verify.h"
#include "xfh/idx/special_rebuild.h"
#include "xfh/idx/verify_file.h"

namespace druv::xfh::idx {
namespace {

// Storage over one or two open streams; writes only when opened for them.
class StreamIndexStorage final : public IndexStorage {
 public:
  // A null index means one stream serves both roles. The streams are borrowed and must outlive
  // this object.
  StreamIndexStorage(std::fstream& data, std::fstream* index, bool writable)
      : data_(data), index_(index), writable_(writable) {}

  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::fstream& s = stream(role);
    std::uint64_t size = 0;
    // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes in the
    // stream, 101 bytes at offset 900 are refused, as 100 remain; a short read is not delivered in
    // part.
    if (!measure(s, size) || offset > size || out.size() > size - offset) return status::kEndOfFile;
    s.clear();
    s.seekg(static_cast<std::streamoff>(offset));
    s.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return s ? status::kOk : status::kEndOfFile;
  }
  FileStatus write(FileRole role, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (!writable_) return status::kCorruptIndex;  // the check never writes
    std::fstream& s = stream(role);
    std::uint64_t size = 0;
    if (!measure(s, size)) return status::kDiskFull;
    s.clear();
    // The gap is written in one piece from memory: with a size of 100 and an offset of 120, 20
    // zeros go to 100 to 119 before the caller's bytes.
    if (offset > size) {  // a gap is filled with zeros, as a file system would
      s.seekp(static_cast<std::streamoff>(size));
      const std::vector<char> zeros(static_cast<std::size_t>(offset - size), 0);
      s.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    s.seekp(static_cast<std::streamoff>(offset));
    s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush brings a failure of the buffered write into this call's answer.
    return s.flush() ? status::kOk : status::kDiskFull;
  }
  FileStatus size(FileRole role, std::uint64_t& bytes) override {
    return measure(stream(role), bytes) ? status::kOk : status::kCorruptIndex;
  }

 private:
  // In a single file the index role falls back to the data stream, so offsets of both roles count
  // from the same start.
  std::fstream& stream(FileRole role) {
    return role == FileRole::kIndex && index_ != nullptr ? *index_ : data_;
  }
  // The state is cleared first because an earlier failed read would make tellg answer -1 and the
  // size seem unobtainable. The position is left at the end, so callers seek again before they
  // transfer.
  static bool measure(std::fstream& s, std::uint64_t& bytes) {
    s.clear();
    s.seekg(0, std::ios::end);
    const std::streamoff end = s.tellg();
    if (end < 0) return false;
    bytes = static_cast<std::uint64_t>(end);
    return true;
  }
  std::fstream& data_;
  std::fstream* index_;
  bool writable_;
};

// Owns the streams that the storage refers to, so it is declared before the storage in both entry
// points and destroyed after it.
struct OpenFiles {
  bool single = false;
  std::fstream data;
  std::fstream index;
  bool open(const char* data_path, const char* index_path, bool writable) {
    // For binary streams, in with out opens an existing file for update, neither creating nor
    // truncating it.
    const auto mode = std::ios::binary | std::ios::in | (writable ? std::ios::out : std::ios::in);
    // The null test comes first because a string cannot be made from a null path. Equal paths are
    // opened once, so that two buffers never cover the same file.
    single = index_path == nullptr || std::string(index_path) == data_path;
    data.open(data_path, mode);
    if (!single) index.open(index_path, mode);
    return data.is_open() && (single || index.is_open());
  }
};

}  // namespace
}  // namespace druv::xfh::idx

DRUV_EXPORT int32_t druv_verify_indexed(const char* data_path, const char* index_path,
                                        druv_verify_report report, void* context,
                                        druv_verify_summary* summary) {
  using namespace druv::xfh::idx;
  // This must precede OpenFiles::open, which hands the path to the stream and compares it as a
  // string.
  if (data_path == nullptr) return DRUV_VERIFY_NO_FILE;
  OpenFiles files;
  if (!files.open(data_path, index_path, false)) return DRUV_VERIFY_NO_FILE;
  const bool single = files.single;
  StreamIndexStorage storage(files.data, single ? nullptr : &files.index, false);
  const VerifyResult result = verify_indexed_file(storage);
  // Findings are passed on even when the check could not be carried through, since they may say
  // why. The role argument is 1 just for index findings of a file pair.
  if (report != nullptr) {
    for (const VerifyFinding& f : result.findings)
      report(context, f.role == FileRole::kIndex && !single ? 1 : 0, f.offset, f.problem.c_str());
    if (result.truncated) report(context, 0, 0, "more problems not reported");
  }
  if (summary != nullptr) {
    *summary = {result.format,     static_cast<std::uint32_t>(result.keys),
                result.records,    result.tree_nodes,
                result.free_slots, result.free_nodes,
                result.findings.size()};
  }
  // An unsuccessful status outranks the findings: the summary and the reports have been delivered,
  // yet the answer is that the file was not read.
  if (!result.status.successful()) return DRUV_VERIFY_NOT_READ;
  return result.findings.empty() ? DRUV_VERIFY_CLEAN : DRUV_VERIFY_PROBLEMS;
}

DRUV_EXPORT int32_t druv_rebuild_indexed(const char* data_path, const char* index_path,
                                         druv_verify_report report, druv_rebuild_progress progress,
                                         void* context, druv_rebuild_summary* summary) {
  using namespace druv::xfh::idx;
  if (data_path == nullptr) return DRUV_VERIFY_NO_FILE;
  OpenFiles files;
  if (!files.open(data_path, index_path, true)) return DRUV_VERIFY_NO_FILE;
  const bool single = files.single;
  StreamIndexStorage storage(files.data, single ? nullptr : &files.index, true);
  // The wrapper lets the rebuild call its progress routine without testing for a null callback. It
  // captures by reference and is used within this call.
  const RebuildProgress step = [&](std::uint64_t done, std::uint64_t total, std::uint64_t records) {
    if (progress != nullptr) progress(context, done, total, records);
  };
  const RebuildResult result = rebuild_indexed_file(storage, step);
  if (report != nullptr) {
    for (const RebuildLoss& loss : result.lost)
      report(context, loss.role == FileRole::kIndex && !single ? 1 : 0, loss.offset, loss.what.c_str());
  }
  if (summary != nullptr) {
    summary->format = result.format;
    summary->status[0] = result.status.first();
    summary->status[1] = result.status.second();
    summary->kept = result.kept;
    summary->lost = result.lost.size();
    summary->nodes_freed = result.nodes_freed;
  }
  // Losses turn a completed rebuild into the problems answer; an unsuccessful status is answered
  // first, after the summary has been filled.
  if (!result.status.successful()) return DRUV_VERIFY_NOT_READ;
  return result.lost.empty() ? DRUV_VERIFY_CLEAN : DRUV_VERIFY_PROBLEMS;
}

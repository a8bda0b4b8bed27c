// druv_verify_indexed (druv/verify.h): the files opened for reading as
// streams, the check of verify_file.h over them, its findings handed to the
// caller's report routine one by one.
//
// Threads: each call has its own streams; nothing shared.
#include <fstream>
#include <memory>
#include <string>

#include "druv/verify.h"
#include "xfh/idx/verify_file.h"

namespace druv::xfh::idx {
namespace {

// Read-only storage over one or two open streams.
class StreamIndexStorage final : public IndexStorage {
 public:
  StreamIndexStorage(std::ifstream& data, std::ifstream* index) : data_(data), index_(index) {}

  FileStatus read(FileRole role, std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::ifstream& s = stream(role);
    std::uint64_t size = 0;
    if (!measure(s, size) || offset > size || out.size() > size - offset) return status::kEndOfFile;
    s.clear();
    s.seekg(static_cast<std::streamoff>(offset));
    s.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return s ? status::kOk : status::kEndOfFile;
  }
  FileStatus write(FileRole, std::uint64_t, std::span<const std::uint8_t>) override {
    return status::kCorruptIndex;  // the check never writes
  }
  FileStatus size(FileRole role, std::uint64_t& bytes) override {
    return measure(stream(role), bytes) ? status::kOk : status::kCorruptIndex;
  }

 private:
  std::ifstream& stream(FileRole role) {
    return role == FileRole::kIndex && index_ != nullptr ? *index_ : data_;
  }
  static bool measure(std::ifstream& s, std::uint64_t& bytes) {
    s.clear();
    s.seekg(0, std::ios::end);
    const std::streamoff end = s.tellg();
    if (end < 0) return false;
    bytes = static_cast<std::uint64_t>(end);
    return true;
  }
  std::ifstream& data_;
  std::ifstream* index_;
};

}  // namespace
}  // namespace druv::xfh::idx

DRUV_EXPORT int32_t druv_verify_indexed(const char* data_path, const char* index_path,
                                        druv_verify_report report, void* context,
                                        druv_verify_summary* summary) {
  using namespace druv::xfh::idx;
  if (data_path == nullptr) return DRUV_VERIFY_NO_FILE;
  const bool single = index_path == nullptr || std::string(index_path) == data_path;
  std::ifstream data(data_path, std::ios::binary);
  std::ifstream index;
  if (!single) index.open(index_path, std::ios::binary);
  if (!data || (!single && !index)) return DRUV_VERIFY_NO_FILE;
  StreamIndexStorage storage(data, single ? nullptr : &index);
  const VerifyResult result = verify_indexed_file(storage);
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
  if (!result.status.successful()) return DRUV_VERIFY_NOT_READ;
  return result.findings.empty() ? DRUV_VERIFY_CLEAN : DRUV_VERIFY_PROBLEMS;
}

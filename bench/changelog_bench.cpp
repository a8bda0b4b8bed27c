// Rollback and commit of logged changes on a relative file: n REWRITEs of
// 100-byte records by one logging open, then FA DD (or FA DC), for n from
// 1,000 to 64,000.  The baseline is the time of the n REWRITEs themselves;
// a rollback that is proportional to the changes keeps its time per change
// flat as n grows.
//
//   changelog_bench [directory]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kRecordLength = 100;
constexpr std::uint32_t kSlots = 4096;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A control block together with the name and record buffers it points to. The block stores the raw
// addresses of name_ and record_, so neither may be reallocated, and the object must stay where it
// is while the block is in use.
class Fcd {
 public:
  explicit Fcd(const std::string& name) : name_(name), record_(kRecordLength, 'x') {
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_LOCK_FLAGS_18] = DRUV_LF18_MANUAL_LOCK;
    fcd_[DRUV_FC_FLAGS_5C] = DRUV_F5C_IN_PROCESS_LOCKING | DRUV_F5C_CHANGE_LOG;
    // The same owner id as in transaction(), whose own block names no file; the two must stay
    // equal for a commit or rollback there to reach the changes made here.
    druv_put_be32(&fcd_[DRUV_FC_LOCK_OWNER_ID], 1);
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
  }
  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_);
    return fcd_[0] == '0';
  }
  // The key goes into the block and, as ten digits, to the start of the record; the NUL of
  // snprintf lands in byte 10 and the 'x' filler after it stays. One key thus gives the same 100
  // bytes in WRITE and REWRITE, so the file's content is the same after a rollback as after a
  // commit.
  bool at(std::uint8_t code, std::uint32_t key) {
    druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key);
    std::snprintf(record_.data(), kRecordLength, "%010u", key);
    return call(code);
  }

 private:
  std::string name_;
  std::vector<char> record_;
  std::uint8_t fcd_[128] = {};
};

bool transaction(std::uint8_t code) {
  std::uint8_t fcd[128] = {};
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  druv_put_be32(&fcd[DRUV_FC_LOCK_OWNER_ID], 1);
  std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
  (void)XFH_FUNC(op, fcd);
  return fcd[0] == '0';
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir =
      argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "druv-changelog-bench";
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "bench.rel").string();
  std::filesystem::remove(name);
  Fcd f(name);
  if (!f.call(DRUV_OP_OPEN_IO)) return 1;
  for (std::uint32_t k = 1; k <= kSlots; ++k) {
    if (!f.at(DRUV_OP_WRITE, k)) return 1;
  }
  // Ends the transaction of the 4,096 WRITEs, so that the first rollback has only the REWRITEs of
  // its own round to undo.
  if (!transaction(DRUV_OP_COMMIT)) return 1;
  std::printf("%-8s %-9s %14s %14s %14s %12s\n", "changes", "ends with", "rewrites s",
              "us/rewrite", "end s", "us/change");
  for (std::uint8_t end : {DRUV_OP_ROLLBACK, DRUV_OP_COMMIT}) {
    for (std::uint32_t n : {1000u, 4000u, 16000u, 64000u}) {
      const Clock::time_point start = Clock::now();
      for (std::uint32_t i = 0; i < n; ++i) {
        // 7919 is odd and shares no factor with 4096, so the walk visits every slot before it
        // repeats one: i = 0, 1, 2 give records 1, 3824 and 3551. At n = 64,000 each record is
        // rewritten 15 or 16 times.
        if (!f.at(DRUV_OP_REWRITE, 1 + (i * 7919u) % kSlots)) return 1;
      }
      const double changes = seconds_since(start);
      const Clock::time_point ending = Clock::now();
      if (!transaction(end)) return 1;
      const double ended = seconds_since(ending);
      std::printf("%-8u %-9s %14.4f %14.2f %14.4f %12.2f\n", n,
                  end == DRUV_OP_ROLLBACK ? "rollback" : "commit", changes, changes * 1e6 / n,
                  ended, ended * 1e6 / n);
    }
  }
  (void)f.call(DRUV_OP_CLOSE);
  std::filesystem::remove_all(dir);
  return 0;
}

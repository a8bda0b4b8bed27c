// Tracing: what a READ costs on an untraced file, and what tracing adds per
// operation.  Random reads of a relative file of 100-byte records held in a
// 64 KiB data buffer, through XFH_FUNC:
//   untraced              no file traced (the baseline)
//   untraced, other traced the same reads while another open file is traced
//   traced, /dev/null     the file traced, the trace module's lines discarded
//   traced, log file      the file traced, the lines appended to a log
// The trace module (libxfhtrace.so) is loaded by name from the build
// directory.
//
//   trace_bench [reads] [directory]
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/environment.h"
#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/trace_seam.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kRecordLength = 100;
constexpr std::uint32_t kRecords = 10000;
constexpr std::uint8_t kTraceFile = 0x02;  // flags_59
constexpr std::uint8_t kBuffer64K = 16;

class Fcd {
 public:
  Fcd(const std::string& name, std::uint8_t flags_59) : name_(name), record_(kRecordLength) {
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = kBuffer64K;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_LOCK_FLAGS_18] = DRUV_LF18_EXCLUSIVE;
    fcd_[DRUV_FC_FLAGS_59] = flags_59;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
  }
  ~Fcd() {
    if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) (void)call(DRUV_OP_CLOSE);
  }
  Fcd(const Fcd&) = delete;
  Fcd& operator=(const Fcd&) = delete;

  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_.data());
    return fcd_[0] == '0';
  }
  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  std::uint8_t* record() { return record_.data(); }

 private:
  std::array<std::uint8_t, 128> fcd_{};
  std::string name_;
  std::vector<std::uint8_t> record_;
};

bool make_file(const std::string& path) {
  std::filesystem::remove(path);
  Fcd f(path, 0);
  if (!f.call(DRUV_OP_OPEN_OUTPUT)) return false;
  for (std::uint32_t key = 1; key <= kRecords; ++key) {
    std::memset(f.record(), 'A' + key % 26, kRecordLength);
    f.set_key(key);
    if (!f.call(DRUV_OP_WRITE)) return false;
  }
  return f.call(DRUV_OP_CLOSE);
}

// Nanoseconds per READ; negative when a request failed.
double reads(const std::string& path, std::uint8_t flags_59,
             const std::vector<std::uint32_t>& order) {
  Fcd f(path, flags_59);
  if (!f.call(DRUV_OP_OPEN_INPUT)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : order) {
    f.set_key(key);
    if (!f.call(DRUV_OP_READ_RANDOM)) return -1;
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / static_cast<double>(order.size());
}

void print_row(const char* what, double ns, double baseline) {
  if (ns < 0) {
    std::printf("%-26s   failed\n", what);
    return;
  }
  std::printf("%-26s %9.1f ns %+9.1f ns %7.2fx\n", what, ns, ns - baseline, ns / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string data = dir + "/druv-trace-bench.dat";
  const std::string other = dir + "/druv-trace-bench-other.dat";
  const std::string log = dir + "/druv-trace-bench.log";
  (void)druv::config::set_variable("COBPATH", DRUV_BUILD_DIR);
  if (!make_file(data) || !make_file(other)) {
    std::fprintf(stderr, "cannot make %s\n", data.c_str());
    return 1;
  }
  std::mt19937 random(11049);
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t& key : order) key = 1 + random() % kRecords;

  // The baseline runs first, before the trace module is loaded; then every
  // workload runs once per round, and the best round counts.
  constexpr int kRounds = 5;
  constexpr int kWorkloads = 4;
  const char* names[kWorkloads] = {"untraced", "untraced, other traced", "traced, /dev/null",
                                   "traced, log file"};
  double best[kWorkloads] = {-1, -1, -1, -1};
  auto keep = [&](int w, double ns) {
    if (ns >= 0 && (best[w] < 0 || ns < best[w])) best[w] = ns;
  };
  keep(0, reads(data, 0, order));
  std::uintmax_t log_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    keep(0, reads(data, 0, order));
    {
      Fcd traced_other(other, kTraceFile);
      druv::xfh::trace_file_name("/dev/null");
      if (!traced_other.call(DRUV_OP_OPEN_INPUT)) return 1;
      keep(1, reads(data, 0, order));
      keep(2, reads(data, kTraceFile, order));
    }
    std::filesystem::remove(log);
    druv::xfh::trace_file_name(log);
    keep(3, reads(data, kTraceFile, order));
    log_bytes = std::filesystem::file_size(log);
  }
  std::printf("tracing: %zu random READs of %u-byte records (best of %d rounds)\n", count,
              kRecordLength, kRounds);
  std::printf("%-26s %12s %12s %8s\n", "", "per READ", "added", "ratio");
  for (int w = 0; w < kWorkloads; ++w) print_row(names[w], best[w], best[0]);
  std::printf("log: %ju bytes, %.0f bytes per line\n", log_bytes,
              static_cast<double>(log_bytes) / static_cast<double>(count + 2));
  std::filesystem::remove(log);
  std::filesystem::remove(data);
  std::filesystem::remove(other);
  return 0;
}

// Relative files: random writes, random reads and a sequential scan of
// 1,000,000 slots of 100-byte records, through XFH_FUNC, unbuffered and with
// a 64 KiB data buffer, each beside the plain pwrite/pread of the same
// bytes at the same offsets (one system call per slot, and for the scan
// also in 64 KiB reads).
//
//   relative_bench [slots] [directory]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/rel/relative_organisation.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kRecordLength = 100;
constexpr std::uint32_t kSlotSize = kRecordLength + 2;  // data and CR LF

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Fcd {
 public:
  Fcd(const std::string& name, std::uint8_t buffer_code) : name_(name), record_(kRecordLength) {
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = buffer_code;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_LOCK_FLAGS_18] = DRUV_LF18_EXCLUSIVE;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    set_pointer(DRUV_FC_NAME_PTR, name_.data());
    set_pointer(DRUV_FC_RECORD_AREA, record_.data());
  }

  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_.data());
    return fcd_[0] == '0';
  }
  std::uint8_t* record() { return record_.data(); }
  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  std::string status() const { return {static_cast<char>(fcd_[0]), static_cast<char>(fcd_[1])}; }

 private:
  template <typename T>
  void set_pointer(std::size_t offset, T* p) {
    const auto v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
    std::memcpy(&fcd_[offset], &v, sizeof v);
  }

  std::array<std::uint8_t, 128> fcd_{};
  std::string name_;
  std::vector<std::uint8_t> record_;
};

void fill_record(std::uint8_t* r, std::uint32_t key) {
  std::snprintf(reinterpret_cast<char*>(r), kRecordLength, "%010u", key);
  std::memset(r + 10, 'A' + key % 26, kRecordLength - 10);
}

struct Row {
  const char* workload;
  double druv_unbuffered;
  double druv_buffered;
  double plain;
};

double druv_random_writes(const std::string& path, const std::vector<std::uint32_t>& order,
                          std::uint8_t buffer) {
  std::filesystem::remove(path);
  Fcd f(path, buffer);
  if (!f.call(DRUV_OP_OPEN_OUTPUT)) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), f.status().c_str());
    return -1;
  }
  const auto start = Clock::now();
  for (std::uint32_t key : order) {
    fill_record(f.record(), key);
    f.set_key(key);
    if (!f.call(DRUV_OP_WRITE)) {
      std::fprintf(stderr, "write %u: %s\n", key, f.status().c_str());
      return -1;
    }
  }
  if (!f.call(DRUV_OP_CLOSE)) return -1;
  return seconds_since(start);
}

double druv_random_reads(const std::string& path, const std::vector<std::uint32_t>& order,
                         std::uint8_t buffer) {
  Fcd f(path, buffer);
  if (!f.call(DRUV_OP_OPEN_INPUT)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : order) {
    f.set_key(key);
    if (!f.call(DRUV_OP_READ_RANDOM)) return -1;
  }
  const double t = seconds_since(start);
  (void)f.call(DRUV_OP_CLOSE);
  return t;
}

double druv_scan(const std::string& path, std::uint32_t slots, std::uint8_t buffer) {
  Fcd f(path, buffer);
  if (!f.call(DRUV_OP_OPEN_INPUT)) return -1;
  const auto start = Clock::now();
  std::uint32_t n = 0;
  while (f.call(DRUV_OP_READ_NEXT)) ++n;
  const double t = seconds_since(start);
  (void)f.call(DRUV_OP_CLOSE);
  return n == slots ? t : -1;
}

double plain_random_writes(const std::string& path, const std::vector<std::uint32_t>& order) {
  std::filesystem::remove(path);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  std::uint8_t slot[kSlotSize];
  slot[kRecordLength] = 0x0D;
  slot[kRecordLength + 1] = 0x0A;
  const auto start = Clock::now();
  for (std::uint32_t key : order) {
    fill_record(slot, key);
    if (::pwrite(fd, slot, kSlotSize, off_t{key - 1} * kSlotSize) != kSlotSize) return -1;
  }
  ::close(fd);
  return seconds_since(start);
}

double plain_random_reads(const std::string& path, const std::vector<std::uint32_t>& order) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::uint8_t slot[kSlotSize];
  const auto start = Clock::now();
  for (std::uint32_t key : order) {
    if (::pread(fd, slot, kSlotSize, off_t{key - 1} * kSlotSize) != kSlotSize) return -1;
  }
  const double t = seconds_since(start);
  ::close(fd);
  return t;
}

double plain_scan(const std::string& path, std::size_t piece) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> buffer(piece);
  const auto start = Clock::now();
  off_t at = 0;
  for (ssize_t n; (n = ::pread(fd, buffer.data(), piece, at)) > 0;) at += n;
  const double t = seconds_since(start);
  ::close(fd);
  return t;
}

void print_row(const Row& r, std::uint32_t slots) {
  auto rate = [slots](double t) { return t > 0 ? slots / t / 1e6 : 0.0; };
  std::printf("%-22s %9.3f s %7.2f M/s  %9.3f s %7.2f M/s  %9.3f s %7.2f M/s  %6.2fx %6.2fx\n",
              r.workload, r.druv_unbuffered, rate(r.druv_unbuffered), r.druv_buffered,
              rate(r.druv_buffered), r.plain, rate(r.plain),
              r.plain > 0 ? r.druv_unbuffered / r.plain : 0.0,
              r.plain > 0 ? r.druv_buffered / r.plain : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t slots = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
  std::string dir = argc > 2 ? argv[2] : "";
  if (dir.empty()) {
    char pattern[] = "/tmp/druv-relbench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    dir = made;
  }
  const std::string druv_file = dir + "/relative.dat";
  const std::string plain_file = dir + "/plain.dat";

  std::vector<std::uint32_t> writes(slots);
  std::iota(writes.begin(), writes.end(), 1u);
  std::vector<std::uint32_t> reads = writes;
  std::mt19937 rng(20240601);
  std::shuffle(writes.begin(), writes.end(), rng);
  std::shuffle(reads.begin(), reads.end(), rng);

  std::printf("relative file: %u slots of %u bytes (%u-byte records)\n", slots, kSlotSize,
              kRecordLength);
  std::printf("%-22s %-24s %-24s %-24s %-14s\n", "workload", "druv unbuffered",
              "druv 64 KiB buffer", "plain pread/pwrite", "ratio to plain");

  Row w{"random writes", druv_random_writes(druv_file, writes, 0), 0,
        plain_random_writes(plain_file, writes)};
  w.druv_buffered = druv_random_writes(druv_file, writes, 16);
  Row r{"random reads", druv_random_reads(druv_file, reads, 0),
        druv_random_reads(druv_file, reads, 16), plain_random_reads(plain_file, reads)};
  Row s{"sequential scan", druv_scan(druv_file, slots, 0), druv_scan(druv_file, slots, 16),
        plain_scan(plain_file, kSlotSize)};
  Row s64{"sequential scan (64K)", s.druv_unbuffered, s.druv_buffered,
          plain_scan(plain_file, 64 * 1024)};
  for (const Row& row : {w, r, s, s64}) print_row(row, slots);

  std::error_code ignored;
  std::filesystem::remove(druv_file, ignored);
  std::filesystem::remove(plain_file, ignored);
  if (argc <= 2) std::filesystem::remove(dir, ignored);
  return 0;
}

// Sequential files: WRITE and READ NEXT of 1,000,000 records of 100 bytes
// (a text of 20 to 79 characters, the rest spaces) through XFH_FUNC as line
// sequential, fixed record sequential, variable record sequential and
// variable compressed (routines 1 and 3) files, the line and fixed ones also
// with a 64 KiB data buffer.  Each row stands beside a per-record stdio
// write and read of the file's own bytes (the floor of a per-record
// interface) and the plain write and read of them in 64 KiB pieces, the
// physical limit, as ratios of time.
//
//   sequential_bench [records] [directory]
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
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/seq/sequential.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kRecordLength = 100;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Fcd {
 public:
  Fcd(const std::string& name, std::uint8_t organization, std::uint8_t recording_mode,
      std::uint8_t compression, std::uint8_t buffer_code)
      : name_(name), record_(kRecordLength) {
    fcd_[DRUV_FC_ORGANIZATION] = organization;
    fcd_[DRUV_FC_RECORDING_MODE] = recording_mode;
    fcd_[DRUV_FC_COMPRESSION] = compression;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = buffer_code;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
  }

  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_.data());
    return fcd_[0] == '0';
  }
  std::uint8_t* record() { return record_.data(); }

 private:
  std::string name_;
  std::array<std::uint8_t, 128> fcd_{};
  std::vector<std::uint8_t> record_;
};

// Record i: a text of 20 to 79 characters, the rest spaces (built without
// the C library's formatting, which would cost more than the call).
void fill_record(std::uint8_t* r, std::uint32_t i) {
  std::memset(r, ' ', kRecordLength);
  std::memcpy(r, "RECORD ", 7);
  for (std::uint32_t k = 0, v = i; k < 9; ++k, v /= 10) r[15 - k] = '0' + v % 10;
  const std::uint32_t text = 20 + i % 60;
  for (std::uint32_t k = 17; k < text; ++k) r[k] = static_cast<std::uint8_t>('A' + k % 26);
}

struct Timing {
  double write = 0;
  double read = 0;
  std::uint64_t bytes = 0;
};

struct Run {
  const char* name;
  std::uint8_t organization;
  std::uint8_t recording_mode;
  std::uint8_t compression;
  std::uint8_t buffer_code;
};

Timing through_handler(const std::string& path, const Run& r, std::uint32_t records) {
  Timing t;
  Fcd f(path, r.organization, r.recording_mode, r.compression, r.buffer_code);
  auto start = Clock::now();
  if (!f.call(DRUV_OP_OPEN_OUTPUT)) std::exit(2);
  for (std::uint32_t i = 0; i < records; ++i) {
    fill_record(f.record(), i);
    if (!f.call(DRUV_OP_WRITE)) std::exit(3);
  }
  if (!f.call(DRUV_OP_CLOSE)) std::exit(4);
  t.write = seconds_since(start);
  t.bytes = std::filesystem::file_size(path);
  start = Clock::now();
  if (!f.call(DRUV_OP_OPEN_INPUT)) std::exit(5);
  std::uint32_t n = 0;
  while (f.call(DRUV_OP_READ_NEXT)) ++n;
  if (n != records) std::fprintf(stderr, "%s: %u of %u records read\n", r.name, n, records);
  if (n != records || !f.call(DRUV_OP_CLOSE)) std::exit(6);
  t.read = seconds_since(start);
  return t;
}

// The same bytes written and read with plain system calls, 64 KiB at a time.
Timing plain(const std::string& source, const std::string& copy) {
  Timing t;
  std::vector<char> data(std::filesystem::file_size(source));
  {
    const int in = ::open(source.c_str(), O_RDONLY);
    if (in < 0 || ::read(in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      std::exit(7);
    }
    ::close(in);
  }
  constexpr std::size_t kPiece = 65536;
  auto start = Clock::now();
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - at);
    if (::write(out, data.data() + at, n) != static_cast<ssize_t>(n)) std::exit(8);
  }
  ::close(out);
  t.write = seconds_since(start);
  start = Clock::now();
  const int in = ::open(copy.c_str(), O_RDONLY);
  std::vector<char> piece(kPiece);
  while (::read(in, piece.data(), kPiece) > 0) {
  }
  ::close(in);
  t.read = seconds_since(start);
  t.bytes = data.size();
  return t;
}

// The same bytes through the C library's streams, one fwrite and one fread
// per record of the file's average stored size: the floor of an interface
// that is called once per record.
Timing per_record_stdio(const std::string& source, const std::string& copy,
                        std::uint32_t records) {
  Timing t;
  std::vector<char> data(std::filesystem::file_size(source));
  {
    const int in = ::open(source.c_str(), O_RDONLY);
    if (in < 0 || ::read(in, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      std::exit(9);
    }
    ::close(in);
  }
  const std::size_t piece = std::max<std::size_t>(1, (data.size() + records - 1) / records);
  auto start = Clock::now();
  std::FILE* out = std::fopen(copy.c_str(), "wb");
  if (out == nullptr) std::exit(10);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    if (std::fwrite(data.data() + at, 1, n, out) != n) std::exit(11);
  }
  std::fclose(out);
  t.write = seconds_since(start);
  start = Clock::now();
  std::FILE* in = std::fopen(copy.c_str(), "rb");
  if (in == nullptr) std::exit(12);
  std::vector<char> record(piece);
  while (std::fread(record.data(), 1, piece, in) == piece) {
  }
  std::fclose(in);
  t.read = seconds_since(start);
  t.bytes = data.size();
  return t;
}

void report(const char* name, const Timing& t, const Timing& stdio, const Timing& bulk,
            std::uint32_t records) {
  std::printf("| %-24s | %7.3f | %7.3f | %6.0f | %6.0f | %5.2fx | %5.2fx | %5.2fx | %5.2fx | %10llu |\n",
              name, t.write, t.read, t.write * 1e9 / records, t.read * 1e9 / records,
              t.write / stdio.write, t.read / stdio.read, t.write / bulk.write,
              t.read / bulk.read, static_cast<unsigned long long>(t.bytes));
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmark links the static library as it is, so the organisations
  // are entered here (which also keeps their module in the program).
  (void)druv::xfh::register_organisation(DRUV_ORG_LINE_SEQUENTIAL,
                                         &druv::xfh::seq::sequential_organisation());
  (void)druv::xfh::register_organisation(DRUV_ORG_RECORD_SEQUENTIAL,
                                         &druv::xfh::seq::sequential_organisation());
  const std::uint32_t records =
      argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string path = dir + "/druv_sequential_bench.dat";
  const std::string copy = dir + "/druv_sequential_bench.copy";
  std::printf("%u records of %u bytes; druv time beside per-record stdio (fwrite/fread of the\n"
              "file's bytes in record-sized pieces) and beside bulk I/O (64 KiB write/read)\n\n",
              records, kRecordLength);
  std::printf("| %-24s | write s | read s  | ns/wr  | ns/rd  | w/stdio| r/stdio| w/bulk | r/bulk |"
              " %10s |\n", "workload", "bytes");
  std::printf("|--------------------------|---------|---------|--------|--------|--------|--------|"
              "--------|--------|------------|\n");
  constexpr std::uint8_t kFixed = DRUV_RECORDING_FIXED;
  constexpr std::uint8_t kVariable = DRUV_RECORDING_VARIABLE;
  for (const Run& r : {Run{"line sequential", DRUV_ORG_LINE_SEQUENTIAL, kFixed, 0, 0},
                       Run{"line sequential, 64 KiB", DRUV_ORG_LINE_SEQUENTIAL, kFixed, 0, 16},
                       Run{"fixed records", DRUV_ORG_RECORD_SEQUENTIAL, kFixed, 0, 0},
                       Run{"fixed records, 64 KiB", DRUV_ORG_RECORD_SEQUENTIAL, kFixed, 0, 16},
                       Run{"variable records", DRUV_ORG_RECORD_SEQUENTIAL, kVariable, 0, 0},
                       Run{"variable, routine 1", DRUV_ORG_RECORD_SEQUENTIAL, kVariable, 1, 0},
                       Run{"variable, routine 3", DRUV_ORG_RECORD_SEQUENTIAL, kVariable, 3, 0}}) {
    const Timing t = through_handler(path, r, records);
    const Timing stdio = per_record_stdio(path, copy, records);
    const Timing bulk = plain(path, copy);
    report(r.name, t, stdio, bulk, records);
  }
  std::filesystem::remove(path);
  std::filesystem::remove(copy);
  return 0;
}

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
#include <utility>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "xfh/rel/relative_organisation.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keys count from 1, so the slot of key k starts at byte (k - 1) * 102 of the file; the plain
// functions below compute their offsets that way.
constexpr std::uint16_t kRecordLength = 100;
constexpr std::uint32_t kSlotSize = kRecordLength + 2;  // data and CR LF

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Owns the control block together with the name and record area that the block points to. Pass it
// by reference: a copy's block would still point into the storage of the object it was copied
// from.
class Fcd {
 public:
  // The body runs once name_ and record_ have their final storage, so the addresses stored in the
  // block stay valid for the life of the object. The callers pass buffer code 0 for the unbuffered
  // runs and 16 for the 64 KiB ones.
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

  // Each operation goes through here as a two-byte code, and its parameters travel in the block.
  // The outcome is read back from the block's status, not from the return value of XFH_FUNC.
  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_.data());
    // Only the first status byte decides, so every status that begins with '0' counts as success,
    // whatever the second byte says. The end of a scan comes back as false, just as an error does.
    return fcd_[0] == '0';
  }
  std::uint8_t* record() { return record_.data(); }
  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  std::string status() const { return {static_cast<char>(fcd_[0]), static_cast<char>(fcd_[1])}; }

 private:
  template <typename T>
  void set_pointer(std::size_t offset, T* p) {
    // The pointer is stored as four bytes in the host's own byte order, unlike the lengths and the
    // key, which go through the druv_put_be helpers. The memcpy lets the offset be unaligned.
    const auto v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
    std::memcpy(&fcd_[offset], &v, sizeof v);
  }

  // Zero-initialised, so a field the constructor does not set starts as 0.
  std::array<std::uint8_t, 128> fcd_{};
  std::string name_;
  std::vector<std::uint8_t> record_;
};

// Makes the content depend on the key: key 27 gives "0000000027" followed by 90 times 'B', since
// 27 % 26 is 1. It writes exactly kRecordLength bytes, so a CR LF placed after them survives.
void fill_record(std::uint8_t* r, std::uint32_t key) {
  std::snprintf(reinterpret_cast<char*>(r), kRecordLength, "%010u", key);
  // Has to follow the snprintf, whose terminating NUL lands on byte 10 and is overwritten here. A
  // 32-bit key never has more than ten digits, so the filler always starts at the same place.
  std::memset(r + 10, 'A' + key % 26, kRecordLength - 10);
}

constexpr std::uint32_t kTrailerOffset = kRecordLength;  // the CR LF a DELETE rewrites

// A druv workload: the seconds it took, or -1 when a call failed.
using DruvRun = double (*)(const std::string& path, const std::vector<std::uint32_t>& keys,
                           std::uint8_t buffer);

bool open_file(Fcd& f, std::uint8_t mode, const std::string& path) {
  if (f.call(mode)) return true;
  std::fprintf(stderr, "open %s: %s\n", path.c_str(), f.status().c_str());
  return false;
}

// Returns the -1 that marks a failed run, so that a workload can report the key and status and
// leave in one statement.
double failed(Fcd& f, const char* what, std::uint32_t key) {
  std::fprintf(stderr, "%s %u: %s\n", what, key, f.status().c_str());
  return -1;
}

// WRITE of every key in the given order into a new file.
double druv_writes(const std::string& path, const std::vector<std::uint32_t>& keys,
                   std::uint8_t buffer) {
  // Each load starts without a file, so the second of two runs does not find the records of the
  // first. A missing file is no error for remove.
  std::filesystem::remove(path);
  Fcd f(path, buffer);
  if (!open_file(f, DRUV_OP_OPEN_OUTPUT, path)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    fill_record(f.record(), key);
    f.set_key(key);
    if (!f.call(DRUV_OP_WRITE)) return failed(f, "write", key);
  }
  // CLOSE lies inside the timed span, so work put off until then still counts towards the writes.
  // The read-only workloads stop the clock before it.
  if (!f.call(DRUV_OP_CLOSE)) return -1;
  return seconds_since(start);
}

double druv_reads(const std::string& path, const std::vector<std::uint32_t>& keys,
                  std::uint8_t buffer) {
  Fcd f(path, buffer);
  if (!open_file(f, DRUV_OP_OPEN_INPUT, path)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    f.set_key(key);
    if (!f.call(DRUV_OP_READ_RANDOM)) return failed(f, "read", key);
  }
  const double t = seconds_since(start);
  (void)f.call(DRUV_OP_CLOSE);
  return t;
}

// REWRITE or DELETE of every key, without reading it first.
double druv_updates(const std::string& path, const std::vector<std::uint32_t>& keys,
                    std::uint8_t buffer, std::uint8_t code) {
  Fcd f(path, buffer);
  if (!open_file(f, DRUV_OP_OPEN_IO, path)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    // The key + 1 makes the record differ from the one a load wrote: key 5 gets "0000000006" and
    // the filler 'G'. DELETE goes through the same preparation, so both operations carry equal
    // overhead.
    fill_record(f.record(), key + 1);
    f.set_key(key);
    if (!f.call(code)) return failed(f, code == DRUV_OP_DELETE ? "delete" : "rewrite", key);
  }
  if (!f.call(DRUV_OP_CLOSE)) return -1;
  return seconds_since(start);
}

double druv_rewrites(const std::string& path, const std::vector<std::uint32_t>& keys,
                     std::uint8_t buffer) {
  return druv_updates(path, keys, buffer, DRUV_OP_REWRITE);
}

double druv_deletes(const std::string& path, const std::vector<std::uint32_t>& keys,
                    std::uint8_t buffer) {
  return druv_updates(path, keys, buffer, DRUV_OP_DELETE);
}

// READ random, then REWRITE of the record read.
double druv_read_rewrites(const std::string& path, const std::vector<std::uint32_t>& keys,
                          std::uint8_t buffer) {
  Fcd f(path, buffer);
  if (!open_file(f, DRUV_OP_OPEN_IO, path)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    f.set_key(key);
    if (!f.call(DRUV_OP_READ_RANDOM)) return failed(f, "read", key);
    // Changes one filler byte of the record that the READ has just put in the record area, for
    // example 'B' to 'C', so the REWRITE carries new data. The second flip, in the buffered run,
    // restores it.
    f.record()[50] ^= 1;
    if (!f.call(DRUV_OP_REWRITE)) return failed(f, "rewrite", key);
  }
  if (!f.call(DRUV_OP_CLOSE)) return -1;
  return seconds_since(start);
}

// READ NEXT through the whole file; with `keys`, after READs of those keys
// (not timed) and a READ of key 1, as a program that reads at random and
// then scans does.
double druv_scan(const std::string& path, const std::vector<std::uint32_t>& keys,
                 std::uint8_t buffer) {
  Fcd f(path, buffer);
  if (!open_file(f, DRUV_OP_OPEN_INPUT, path)) return -1;
  std::uint32_t n = 0;
  for (std::uint32_t key : keys) {
    f.set_key(key);
    if (!f.call(DRUV_OP_READ_RANDOM)) return failed(f, "read", key);
  }
  // The READ of key 1 moves the position back to the start after the random READs, so the timed
  // loop begins with the second record. With no keys, the scan starts where OPEN left the file.
  if (!keys.empty()) {
    f.set_key(1);
    if (!f.call(DRUV_OP_READ_RANDOM)) return failed(f, "read", 1);
    n = 1;
  }
  const auto start = Clock::now();
  while (f.call(DRUV_OP_READ_NEXT)) ++n;
  const double t = seconds_since(start);
  (void)f.call(DRUV_OP_CLOSE);
  return t;
}

// With create the file starts empty, as in druv_writes; without it the file must already exist,
// and its content is kept for overwriting or reading.
int open_plain(const std::string& path, bool create) {
  if (create) std::filesystem::remove(path);
  return ::open(path.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0644);
}

// Writes `length` bytes from offset `at` of each slot: 0 and 102 for a whole slot, 100 and 2 for
// the trailer alone.
double plain_writes(const std::string& path, const std::vector<std::uint32_t>& keys, bool create,
                    std::uint32_t at, std::uint32_t length) {
  const int fd = open_plain(path, create);
  if (fd < 0) return -1;
  std::uint8_t slot[kSlotSize];
  // Set once before the loop, because fill_record touches only the first 100 bytes of the slot.
  slot[kRecordLength] = 0x0D;
  slot[kRecordLength + 1] = 0x0A;
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    fill_record(slot, key);
    // Widening to off_t before multiplying keeps offsets past 4 GiB from wrapping. With key 3 and
    // at = 100 the write goes to 2 * 102 + 100 = 304. Keys must be at least 1, as key - 1 is
    // unsigned. A short write counts as a failure.
    if (::pwrite(fd, slot + at, length, off_t{key - 1} * kSlotSize + at) != ssize_t(length)) return -1;
  }
  ::close(fd);
  return seconds_since(start);
}

double plain_reads(const std::string& path, const std::vector<std::uint32_t>& keys) {
  const int fd = open_plain(path, false);
  if (fd < 0) return -1;
  std::uint8_t slot[kSlotSize];
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    if (::pread(fd, slot, kSlotSize, off_t{key - 1} * kSlotSize) != kSlotSize) return -1;
  }
  const double t = seconds_since(start);
  ::close(fd);
  return t;
}

double plain_read_writes(const std::string& path, const std::vector<std::uint32_t>& keys) {
  const int fd = open_plain(path, false);
  if (fd < 0) return -1;
  std::uint8_t slot[kSlotSize];
  const auto start = Clock::now();
  for (std::uint32_t key : keys) {
    // One offset serves both calls, so the whole slot, trailer included, goes back where it came
    // from.
    const off_t at = off_t{key - 1} * kSlotSize;
    if (::pread(fd, slot, kSlotSize, at) != kSlotSize) return -1;
    slot[50] ^= 1;
    if (::pwrite(fd, slot, kSlotSize, at) != kSlotSize) return -1;
  }
  ::close(fd);
  return seconds_since(start);
}

// The piece size sets the number of system calls: for 102,000,000 bytes, 64 KiB pieces take 1,557
// reads with data and a last one that returns 0, while slot-sized pieces take a million and one.
double plain_scan(const std::string& path, std::size_t piece) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> buffer(piece);
  const auto start = Clock::now();
  off_t at = 0;
  // Advances by what was actually read, so a short read at the end of the file needs no special
  // case.
  for (ssize_t n; (n = ::pread(fd, buffer.data(), piece, at)) > 0;) at += n;
  const double t = seconds_since(start);
  ::close(fd);
  return t;
}

// One line of the table. Times are in seconds, and a negative one marks a failed run.
struct Row {
  const char* workload;
  double druv_unbuffered;
  double druv_buffered;
  double plain;
  const char* plain_kind;
};

// Speed beside plain: plain time / druv time (1.00 = as fast as plain).
double speed_ratio(double druv, double plain) { return druv > 0 && plain > 0 ? plain / druv : 0; }

void print_row(const Row& r, std::uint32_t slots) {
  // Divides the slot count by the time, so a row's workload has to handle each slot once:
  // 1,000,000 slots in 0.5 s print as 2.00 M/s. A failed run prints a rate of 0.
  auto rate = [slots](double t) { return t > 0 ? slots / t / 1e6 : 0.0; };
  std::printf("| %-26s | %7.3f s %6.2f M/s | %7.3f s %6.2f M/s | %7.3f s %6.2f M/s %-9s | %5.2fx | %5.2fx |\n",
              r.workload, r.druv_unbuffered, rate(r.druv_unbuffered), r.druv_buffered,
              rate(r.druv_buffered), r.plain, rate(r.plain), r.plain_kind,
              speed_ratio(r.druv_unbuffered, r.plain), speed_ratio(r.druv_buffered, r.plain));
}

// The request path alone: READ of one record that the data buffer holds,
// so that no call reaches the file.
[[gnu::noinline]] double request_path_ns(const std::string& path, std::uint32_t calls) {
  Fcd f(path, 16);
  if (!open_file(f, DRUV_OP_OPEN_INPUT, path)) return -1;
  f.set_key(1);
  // Brings the start of the file into the data buffer before the clock starts.
  if (!f.call(DRUV_OP_READ_RANDOM)) return -1;
  const auto start = Clock::now();
  for (std::uint32_t i = 0; i < calls; ++i) {
    // Cycles through keys 1 to 64, whose slots take up the first 6,528 bytes of the file and so
    // fit in the 64 KiB buffer. The file needs at least 64 records, or a READ fails and the result
    // is -1.
    f.set_key(1 + i % 64);
    if (!f.call(DRUV_OP_READ_RANDOM)) return -1;
  }
  const double t = seconds_since(start);
  (void)f.call(DRUV_OP_CLOSE);
  return t * 1e9 / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t slots = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
  std::string dir = argc > 2 ? argv[2] : "";
  if (dir.empty()) {
    // A writable array, because mkdtemp replaces the X's in place.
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
  // The fixed seed repeats the same key orders from run to run with the same library. The second
  // shuffle continues the generator's sequence, so reads are not simply made in the order of the
  // writes.
  std::mt19937 rng(20240601);
  std::shuffle(writes.begin(), writes.end(), rng);
  std::shuffle(reads.begin(), reads.end(), rng);

  std::vector<std::uint32_t> ascending(slots);
  std::iota(ascending.begin(), ascending.end(), 1u);
  // Has 100,000 keys at the default size. Below 10 slots it is empty, and druv_scan then skips the
  // random READs.
  std::vector<std::uint32_t> tenth(reads.begin(), reads.begin() + slots / 10);

  std::printf("relative file: %u slots of %u bytes (%u-byte records), exclusive, through XFH_FUNC\n",
              slots, kSlotSize, kRecordLength);
  std::printf("speed beside plain = plain time / druv time\n\n");
  std::printf("| %-26s | %-21s | %-21s | %-31s | unbuf. | 64 KiB |\n", "workload",
              "druv unbuffered", "druv 64 KiB buffer", "plain");
  std::printf("|----------------------------|-----------------------|-----------------------|"
              "---------------------------------|--------|--------|\n");
  auto both = [&](DruvRun run, const std::vector<std::uint32_t>& keys) {
    // The braces guarantee left-to-right evaluation: the unbuffered run comes first, and the
    // buffered one works on the file it leaves.
    return std::pair{run(druv_file, keys, 0), run(druv_file, keys, 16)};
  };
  auto row = [&](const char* name, std::pair<double, double> d, double plain, const char* kind) {
    print_row(Row{name, d.first, d.second, plain, kind}, slots);
  };
  // The file the reading rows use is the one the last load left (buffered).
  row("load (WRITE, keys ascending)", both(druv_writes, ascending),
      plain_writes(plain_file, ascending, true, 0, kSlotSize), "pwrite");
  // Builds both files anew, and the rows below depend on them: the reads and rewrites need every
  // key present.
  row("random WRITE", both(druv_writes, writes),
      plain_writes(plain_file, writes, true, 0, kSlotSize), "pwrite");
  row("random READ", both(druv_reads, reads), plain_reads(plain_file, reads), "pread");
  row("REWRITE (no READ before)", both(druv_rewrites, reads),
      plain_writes(plain_file, reads, false, 0, kSlotSize), "pwrite");
  row("READ + REWRITE", both(druv_read_rewrites, reads), plain_read_writes(plain_file, reads),
      "pread+pw.");
  // Each plain scan is timed once and its result reused, so one druv scan can be set beside both
  // read sizes.
  const double plain_slot_scan = plain_scan(plain_file, kSlotSize);
  const double plain_bulk_scan = plain_scan(plain_file, 64 * 1024);
  const auto scan = both(druv_scan, {});
  row("READ NEXT scan", scan, plain_slot_scan, "pread");
  row("READ NEXT scan", scan, plain_bulk_scan, "64K pread");
  row("scan after random READs", both(druv_scan, tenth), plain_bulk_scan, "64K pread");
  // Does not go through `both`, because the first run leaves no records for the second to delete;
  // the file is loaded again in between.
  const double delete_unbuffered = druv_deletes(druv_file, reads, 0);
  (void)druv_writes(druv_file, ascending, 16);
  const double delete_buffered = druv_deletes(druv_file, reads, 16);
  // The plain counterpart writes just the two trailer bytes of each slot.
  row("DELETE (no READ before)", {delete_unbuffered, delete_buffered},
      plain_writes(plain_file, reads, false, kTrailerOffset, 2), "pwrite");
  (void)druv_writes(druv_file, ascending, 16);
  // Reads from a freshly loaded file, since the DELETE row has emptied the previous one.
  std::printf("\nrequest path: %.0f ns per READ of a record the data buffer holds\n",
              request_path_ns(druv_file, slots));

  // With an error code, a failed removal does not throw, so cleaning up cannot end the program
  // abnormally.
  std::error_code ignored;
  std::filesystem::remove(druv_file, ignored);
  std::filesystem::remove(plain_file, ignored);
  // Comes after the files are gone, because remove deletes only an empty directory. A directory
  // named on the command line is left in place.
  if (argc <= 2) std::filesystem::remove(dir, ignored);
  return 0;
}

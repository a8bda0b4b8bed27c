// druv beside the record stores a user would pick instead: named workloads
// run on every engine in the same run, engines alternating, several runs,
// the median and spread ((slowest - fastest) / median) of each printed
// with the ratios druv / best peer and druv / plain I/O, as throughputs
// (above 1.0 druv is the faster).
//
//   peers_bench [--n N] [--runs R] [--calls C] [--buffer CODE] [--dir DIRECTORY]
//               [--only ENGINE,...]
//
// --only keeps the engines whose names contain one of the given texts;
// --calls is the number of READs of the call-path measurement; --buffer
// gives druv's files a data buffer (data_buffer_code: 12 for 4 KiB up to 16
// for 64 KiB; 0, the default, none).
//
// Records are 100 bytes with a 10-byte key ("%010u" of its number) at offset
// 0; the keyed peers store the key and the 90 bytes after it.  Every
// workload of every engine runs in a child process of its own, whose peak
// resident set (ru_maxrss) is reported with its time.  Nothing is synced:
// the files stay in the page cache.  The numbered engines (druv relative,
// Berkeley DB recno, SQLite rowid, plain slots) use the key's number as the
// record number.
//
// Single-threaded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

#ifdef DRUV_PEER_BDB
#include <db.h>
#endif
#ifdef DRUV_PEER_LMDB
#include <lmdb.h>
#endif
#ifdef DRUV_PEER_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRecordLength = 100;
constexpr std::uint32_t kKeyLength = 10;
constexpr std::uint32_t kValueLength = kRecordLength - kKeyLength;

// What a workload answered: seconds, or one of the markers below.
constexpr double kFailed = -1;
// Both markers are negative, so a plain `< 0` tells them from a time; main therefore has to
// compare with kNotAvailable first. The value passes through the pipe as the same bits, which
// makes the exact comparison reliable.
constexpr double kNotAvailable = -2;

enum class Workload { load_ordered, load_random, read_random, scan, rewrite_random, delete_random };

struct WorkloadInfo {
  Workload workload;
  const char* name;
};

// The order is also the order of execution within a run. The load in key order must come first,
// because read, scan and rewrite work on the store it leaves in "main" and the delete workload
// starts from a copy of it, by then rewritten to version 1. The position in this array is the
// second index of the cells in main.
constexpr std::array<WorkloadInfo, 6> kWorkloads = {{
    {Workload::load_ordered, "load in key order"},
    {Workload::load_random, "load in random order"},
    {Workload::read_random, "random read"},
    {Workload::scan, "sequential scan"},
    {Workload::rewrite_random, "random rewrite"},
    {Workload::delete_random, "random delete"},
}};

// The same sequences for every engine.
struct Keys {
  std::vector<std::uint32_t> ordered;   // 1..N
  std::vector<std::uint32_t> shuffled;  // a permutation for the random loads
  std::vector<std::uint32_t> probes;    // a second permutation for read, rewrite, delete
};

Keys make_keys(std::uint32_t n) {
  Keys k;
  k.ordered.resize(n);
  std::iota(k.ordered.begin(), k.ordered.end(), 1u);
  // The fixed seed repeats the same sequences at each start of the program. One generator serves
  // both shuffles and runs on from the first into the second, so probes is not the same
  // permutation as shuffled. Being permutations of 1..n, the probes hit every record exactly once,
  // which lets a random delete expect success on each call.
  std::mt19937 rng(20261219);
  k.shuffled = k.ordered;
  std::shuffle(k.shuffled.begin(), k.shuffled.end(), rng);
  k.probes = k.ordered;
  std::shuffle(k.probes.begin(), k.probes.end(), rng);
  return k;
}

// Record `number`, version `version` (the rewrite stores version 1): the key,
// an alternate key with duplicates at 10 (8 bytes), a unique alternate key
// at 18 (10 bytes), filler.
void fill_record(std::uint8_t* r, std::uint32_t number, std::uint32_t version = 0) {
  char text[32];
  // The three fields take 10 + 8 + 10 = 28 bytes. Number 1234 gives "0000001234", "00000234" and
  // "3999998766": the second field repeats every 1,000 records, while the third falls as the
  // number rises and so stays unique.
  std::snprintf(text, sizeof text, "%010u%08u%010u", number, number % 1000, 4000000000u - number);
  std::memcpy(r, text, 28);
  // The version moves the filler on by one letter, so a rewrite really changes the bytes: record
  // 1234 is filled with 'M' in version 0 and with 'N' in version 1.
  std::memset(r + 28, 'A' + (number + version) % 26, kRecordLength - 28);
}

// Leading zeros make the byte order of the keys equal to their numeric order ("0000000009" before
// "0000000010"), on which the LMDB load in append mode depends. The text is built in a local
// buffer because snprintf adds a NUL, for which the callers' ten-byte keys have no room.
void key_text(char* out, std::uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%010u", number);
  std::memcpy(out, text, kKeyLength);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds up file lengths, so that a store made of a data file and an index file counts as a whole.
// If the directory cannot be opened, the error goes to ec, the loop has nothing to visit and the
// answer is 0, which main treats as no size known.
std::uint64_t tree_size(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// ---------------------------------------------------------------------------
// Engines

class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* name() const = 0;
  // This and the next two answers sort the report: a druv row is set against peers with the same
  // numbered() value, and the plain engine is kept out of the peers and gets a column of its own.
  virtual bool numbered() const { return false; }
  virtual bool is_druv() const { return false; }
  virtual bool is_plain() const { return false; }
  // Runs `w` on the store in `dir` (created by the load workloads).
  virtual double run(Workload w, const fs::path& dir, const Keys& keys) = 0;
};

// --- druv through QVFH ------------------------------------------------------

bool is_not_available(const std::uint8_t* fcd) { return fcd[0] == '9' && fcd[1] == 161; }

// Owns a control block and every buffer whose address is stored in it: both names, the record area
// and the key definitions. Copying is deleted because the block of a copy would still point into
// the buffers of the source. The outcome of a call is read from the first two bytes of the block.
class DruvFile {
 public:
  DruvFile(std::uint8_t organisation, std::uint8_t format, std::string data, std::string index,
           std::uint8_t alternates, std::uint8_t buffer_code)
      : data_(std::move(data)), index_(std::move(index)), record_(kRecordLength + 16, 0) {
    fcd_[DRUV_FC_ORGANIZATION] = organisation;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_LOCK_FLAGS_18] = DRUV_LF18_EXCLUSIVE;
    fcd_[DRUV_FC_DATA_BUFFER_CODE] = buffer_code;
    fcd_[DRUV_FC_FILE_FORMAT] = format;
    fcd_[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_FIXED;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(data_.size()));
    druv_put_be16(&fcd_[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], data_.data());
    druv_put_ptr(&fcd_[DRUV_FC_INDEX_NAME_PTR], index_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
    if (organisation == DRUV_ORG_INDEXED) {
      build_key_block(alternates);
      // The address may be taken only now: build_key_block allocates keys_, and nothing resizes it
      // afterwards.
      druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.data());
    }
  }
  // Closes what a workload left open, be it an early return after an error or scan(), which has no
  // CLOSE of its own. The constructor sets the mode to closed, so an object that was never opened
  // makes no call here. Since run() has its result by then, this CLOSE is never part of a measured
  // time.
  ~DruvFile() {
    if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) (void)call(DRUV_OP_CLOSE);
  }
  DruvFile(const DruvFile&) = delete;
  DruvFile& operator=(const DruvFile&) = delete;

  // True for the status class '0' alone. The end of the file in a READ NEXT is therefore false as
  // well, and scan() has to look at the status byte to tell it from an error.
  bool call(std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)QVFH(op, fcd_.data());
    return fcd_[0] == '0';
  }
  std::uint8_t* record() { return record_.data(); }
  void set_number(std::uint32_t n) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], n); }
  const std::uint8_t* fcd() const { return fcd_.data(); }
  // In class '9' the second status byte is a binary number and is printed as three digits, 7 as
  // "9/007"; in the other classes it is a printable character. The not-available status stays
  // silent because the result table shows it in words.
  void report(const char* what) const {
    if (is_not_available(fcd_.data())) return;
    if (fcd_[0] == '9')
      std::fprintf(stderr, "druv %s: 9/%03u\n", what, fcd_[1]);
    else
      std::fprintf(stderr, "druv %s: %c%c\n", what, fcd_[0], fcd_[1]);
  }
  // Turns the status of a call that did not succeed into the marker run() answers. It reads the
  // current bytes of the block, so it must be asked before another call overwrites them.
  double answer() const { return is_not_available(fcd_.data()) ? kNotAvailable : kFailed; }

 private:
  // One-component keys: the prime key, then the alternates of fill_record.
  void build_key_block(std::uint8_t alternates) {
    struct Spec {
      std::uint32_t offset, length;
      std::uint8_t flags;
    };
    // Offsets and lengths have to match the fields of fill_record. Only the second entry, the
    // field at offset 10, has repeating values: with the default of 1,000,000 records each of them
    // occurs 1,000 times.
    const Spec all[3] = {{0, kKeyLength, 0}, {10, 8, 0x40}, {18, 10, 0}};
    const std::size_t count = 1u + alternates;
    // The block is a 14-byte header, 16 bytes for each key, then 10 bytes for each component, with
    // one component to a key. Two alternates give count = 3, list = 14 + 48 = 62 and 92 bytes in
    // all; none gives list = 30 and 40 bytes. `alternates` may be at most 2, since `all` has three
    // entries.
    const std::size_t list = 14 + 16 * count;
    keys_.assign(list + 10 * count, 0);
    druv_put_be16(&keys_[0], static_cast<std::uint16_t>(keys_.size()));
    druv_put_be16(&keys_[6], static_cast<std::uint16_t>(count));
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t* e = &keys_[14 + 16 * k];
      druv_put_be16(e, 1);
      // Each key entry refers to its component by the offset from the start of the block: with
      // three keys these are 62, 72 and 82.
      druv_put_be16(e + 2, static_cast<std::uint16_t>(list + 10 * k));
      e[4] = all[k].flags;
      std::uint8_t* c = &keys_[list + 10 * k];
      druv_put_be32(c + 2, all[k].offset);
      druv_put_be32(c + 6, all[k].length);
    }
  }

  std::array<std::uint8_t, 128> fcd_{};
  std::string data_;
  std::string index_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint8_t> record_;
};

class DruvEngine : public Engine {
 public:
  DruvEngine(const char* name, std::uint8_t organisation, std::uint8_t format, bool two_files,
             std::uint8_t alternates, std::uint8_t buffer_code)
      : name_(name),
        organisation_(organisation),
        format_(format),
        two_files_(two_files),
        alternates_(alternates),
        buffer_code_(buffer_code) {}
  const char* name() const override { return name_; }
  bool numbered() const override { return organisation_ == DRUV_ORG_RELATIVE; }
  bool is_druv() const override { return true; }

  double run(Workload w, const fs::path& dir, const Keys& keys) override {
    const std::string data = (dir / "f.dat").string();
    const std::string index = two_files_ ? (dir / "f.idx").string() : std::string();
    // Each workload builds a new control block and opens the file again, so nothing is carried
    // over from the previous one except what is on file. f lives until the return, after the
    // result has been computed.
    DruvFile f(organisation_, format_, data, index, alternates_, buffer_code_);
    switch (w) {
      case Workload::load_ordered:
        return load(f, keys.ordered);
      case Workload::load_random:
        return load(f, keys.shuffled);
      case Workload::read_random:
        return each(f, DRUV_OP_OPEN_INPUT, DRUV_OP_READ_RANDOM, keys.probes, false);
      case Workload::scan:
        return scan(f, keys.ordered.size());
      case Workload::rewrite_random:
        return each(f, DRUV_OP_OPEN_IO, DRUV_OP_REWRITE, keys.probes, true);
      case Workload::delete_random:
        return each(f, DRUV_OP_OPEN_IO, DRUV_OP_DELETE, keys.probes, false);
    }
    return kFailed;
  }

  // Nanoseconds per READ of the same record, again and again: the call
  // path through QVFH on a record already in memory.
  double same_record_ns(const fs::path& dir, std::uint32_t number, std::uint32_t calls) {
    const std::string data = (dir / "f.dat").string();
    const std::string index = two_files_ ? (dir / "f.idx").string() : std::string();
    DruvFile f(organisation_, format_, data, index, alternates_, buffer_code_);
    // OPEN and one checked READ come before the clock, so the loop measures repeated calls only
    // and a missing store or record is reported as a marker and not as a time.
    if (!f.call(DRUV_OP_OPEN_INPUT)) return kFailed;
    set_key(f, number);
    if (!f.call(DRUV_OP_READ_RANDOM)) return f.answer();
    // The READ leaves the record, and so its key, in the record area.
    const auto start = Clock::now();
    // The results are ignored to keep the loop down to the call itself. 0.5 s for 1,000,000 calls
    // comes out as 500 ns.
    for (std::uint32_t i = 0; i < calls; ++i) (void)f.call(DRUV_OP_READ_RANDOM);
    return seconds_since(start) * 1e9 / calls;
  }

 private:
  // A relative file takes the record number from the control block; an indexed one takes the prime
  // key from the first ten bytes of the record area, where fill_record puts it too.
  void set_key(DruvFile& f, std::uint32_t number) {
    if (numbered())
      f.set_number(number);
    else
      key_text(reinterpret_cast<char*>(f.record()), number);
  }

  // The clock starts after OPEN and stops after CLOSE, so whatever is put off until the CLOSE
  // counts as part of the load. The first WRITE that does not succeed ends the workload without a
  // time.
  double load(DruvFile& f, const std::vector<std::uint32_t>& order) {
    if (!f.call(DRUV_OP_OPEN_OUTPUT)) {
      f.report("open output");
      return f.answer();
    }
    const auto start = Clock::now();
    for (std::uint32_t n : order) {
      fill_record(f.record(), n);
      f.set_number(n);
      if (!f.call(DRUV_OP_WRITE)) {
        f.report("write");
        return f.answer();
      }
    }
    if (!f.call(DRUV_OP_CLOSE)) return f.answer();
    return seconds_since(start);
  }

  // The common loop of random read, rewrite and delete; `open` and `code` make the difference. As
  // in load(), OPEN lies outside the measured time and CLOSE inside it, and one failing call voids
  // the whole result, so a time always stands for the complete list.
  double each(DruvFile& f, std::uint8_t open, std::uint8_t code,
              const std::vector<std::uint32_t>& order, bool new_version) {
    if (!f.call(open)) {
      f.report("open");
      return f.answer();
    }
    const auto start = Clock::now();
    for (std::uint32_t n : order) {
      // A READ needs just the key, as it fills the record area itself. REWRITE and DELETE get a
      // complete record, which has the key at its start, and only the rewrite asks for version 1.
      if (code == DRUV_OP_READ_RANDOM)
        set_key(f, n);
      else
        fill_record(f.record(), n, new_version ? 1 : 0);
      f.set_number(n);
      if (!f.call(code)) {
        f.report(code == DRUV_OP_READ_RANDOM ? "read"
                 : code == DRUV_OP_REWRITE   ? "rewrite"
                                             : "delete");
        return f.answer();
      }
    }
    if (!f.call(DRUV_OP_CLOSE)) return f.answer();
    return seconds_since(start);
  }

  double scan(DruvFile& f, std::size_t expected) {
    if (!f.call(DRUV_OP_OPEN_INPUT)) {
      f.report("open");
      return f.answer();
    }
    const auto start = Clock::now();
    std::size_t count = 0;
    while (f.call(DRUV_OP_READ_NEXT)) ++count;
    // READ NEXT has to stop on class '1'. Any other class means that the scan broke off, and its
    // count and time would be worthless.
    if (f.fcd()[0] != '1') {
      f.report("read next");
      return f.answer();
    }
    const double t = seconds_since(start);
    // Checked after the time is taken. A scan that ends normally but saw too few or too many
    // records is a failure, as a short scan would otherwise look fast.
    if (count != expected) {
      std::fprintf(stderr, "%s scan: %zu records, expected %zu\n", name_, count, expected);
      return kFailed;
    }
    return t;
  }

  const char* name_;
  std::uint8_t organisation_;
  std::uint8_t format_;
  bool two_files_;
  std::uint8_t alternates_;
  std::uint8_t buffer_code_;
};

// --- plain pread/pwrite of fixed slots --------------------------------------

class PlainEngine : public Engine {
 public:
  const char* name() const override { return "plain pread/pwrite"; }
  bool numbered() const override { return true; }
  bool is_plain() const override { return true; }

  // The reference for what the file system alone costs: one system call for each record except in
  // the scan, with no index and no bookkeeping. After the first error the `ok &&` in front of each
  // call skips the remaining I/O, and the workload answers kFailed.
  double run(Workload w, const fs::path& dir, const Keys& keys) override {
    const std::string path = (dir / "slots").string();
    const bool load = w == Workload::load_ordered || w == Workload::load_random;
    // A load truncates what is there; the other workloads leave out O_CREAT, so a store that was
    // never loaded makes them fail here.
    const int fd = ::open(path.c_str(), load ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0644);
    if (fd < 0) return kFailed;
    std::uint8_t r[kRecordLength];
    const auto start = Clock::now();
    bool ok = true;
    // Numbers start at 1, so record 1 lies at offset 0 and record 1234 at 123,300. The cast comes
    // before the multiplication so that it is done in off_t and not in 32 bits.
    auto slot = [](std::uint32_t n) { return static_cast<off_t>(n - 1) * kRecordLength; };
    switch (w) {
      case Workload::load_ordered:
      case Workload::load_random:
        for (std::uint32_t n : w == Workload::load_ordered ? keys.ordered : keys.shuffled) {
          fill_record(r, n);
          ok = ok && ::pwrite(fd, r, kRecordLength, slot(n)) == kRecordLength;
        }
        break;
      case Workload::read_random:
        for (std::uint32_t n : keys.probes)
          ok = ok && ::pread(fd, r, kRecordLength, slot(n)) == kRecordLength;
        break;
      case Workload::scan: {
        // The scan reads blocks of 64 KiB, about 655 records to a system call, and does not take
        // them apart.
        std::vector<std::uint8_t> buffer(64 * 1024);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        break;
      }
      case Workload::rewrite_random:
        for (std::uint32_t n : keys.probes) {
          fill_record(r, n, 1);
          ok = ok && ::pwrite(fd, r, kRecordLength, slot(n)) == kRecordLength;
        }
        break;
      case Workload::delete_random:
        for (std::uint32_t n : keys.probes) {
          // A delete overwrites the first byte of the slot, which held a digit of the key. The
          // slot itself stays, so the file keeps its length.
          const std::uint8_t gone = 0;
          ok = ok && ::pwrite(fd, &gone, 1, slot(n)) == 1;
        }
        break;
    }
    const double t = seconds_since(start);
    ::close(fd);
    return ok ? t : kFailed;
  }
};

// --- Berkeley DB -------------------------------------------------------------

#ifdef DRUV_PEER_BDB
class BdbEngine : public Engine {
 public:
  explicit BdbEngine(bool recno) : recno_(recno) {}
  const char* name() const override { return recno_ ? "Berkeley DB recno" : "Berkeley DB B-tree"; }
  bool numbered() const override { return recno_; }

  double run(Workload w, const fs::path& dir, const Keys& keys) override {
    const std::string path = (dir / "bdb.db").string();
    const bool load = w == Workload::load_ordered || w == Workload::load_random;
    if (load) fs::remove(path);
    DB* db = nullptr;
    if (db_create(&db, nullptr, 0) != 0) return kFailed;
    // 256 MiB in a single cache, as much as the SQLite engine gets. Cache size and record length
    // have to be set before the open.
    db->set_cachesize(db, 0, 256u << 20, 1);
    if (recno_) db->set_re_len(db, kRecordLength);
    if (db->open(db, nullptr, path.c_str(), nullptr, recno_ ? DB_RECNO : DB_BTREE,
                 load ? DB_CREATE : 0, 0644) != 0) {
      // A handle from db_create must be closed even if the open failed.
      db->close(db, DB_NOSYNC);
      return kFailed;
    }
    std::uint8_t r[kRecordLength];
    char key[kKeyLength];
    db_recno_t number = 0;
    DBT k{}, v{};
    // k only points at `number` or `key`; both are declared outside the lambda so that they still
    // exist when put, get or del reads them.
    auto set_key = [&](std::uint32_t n) {
      if (recno_) {
        number = n;
        k.data = &number;
        k.size = sizeof number;
      } else {
        key_text(key, n);
        k.data = key;
        k.size = kKeyLength;
      }
    };
    auto set_value = [&](std::uint32_t n, std::uint32_t version) {
      fill_record(r, n, version);
      // The recno store keeps all 100 bytes, because its key is only the record number. The B-tree
      // already has the first ten bytes as its key and stores the 90 that follow.
      v.data = recno_ ? r : r + kKeyLength;
      v.size = recno_ ? kRecordLength : kValueLength;
    };
    bool ok = true;
    const auto start = Clock::now();
    switch (w) {
      case Workload::load_ordered:
      case Workload::load_random:
        for (std::uint32_t n : w == Workload::load_ordered ? keys.ordered : keys.shuffled) {
          set_key(n);
          set_value(n, 0);
          ok = ok && db->put(db, nullptr, &k, &v, 0) == 0;
        }
        break;
      case Workload::read_random:
        for (std::uint32_t n : keys.probes) {
          set_key(n);
          // An empty DBT without flags makes Berkeley DB answer with a pointer into its own
          // memory, so the read is not charged with a copy into a buffer here.
          DBT out{};
          ok = ok && db->get(db, nullptr, &k, &out, 0) == 0;
        }
        break;
      case Workload::scan: {
        DBC* c = nullptr;
        ok = db->cursor(db, nullptr, &c, 0) == 0;
        DBT ck{}, cv{};
        std::size_t count = 0;
        while (ok && c->get(c, &ck, &cv, DB_NEXT) == 0) ++count;
        if (c) c->close(c);
        // The cursor loop ends on an error just as it does at the end of the data; the count tells
        // a complete scan from one that was cut short.
        ok = ok && count == keys.ordered.size();
        break;
      }
      case Workload::rewrite_random:
        for (std::uint32_t n : keys.probes) {
          set_key(n);
          set_value(n, 1);
          ok = ok && db->put(db, nullptr, &k, &v, 0) == 0;
        }
        break;
      case Workload::delete_random:
        for (std::uint32_t n : keys.probes) {
          set_key(n);
          ok = ok && db->del(db, nullptr, &k, 0) == 0;
        }
        break;
    }
    // close() stands on the left of && so that it runs even after a failed operation. It is part
    // of the measured time, like the CLOSE of the druv loads.
    ok = db->close(db, DB_NOSYNC) == 0 && ok;
    const double t = seconds_since(start);
    return ok ? t : kFailed;
  }

 private:
  bool recno_;
};
#endif

// --- LMDB -------------------------------------------------------------------

#ifdef DRUV_PEER_LMDB
class LmdbEngine : public Engine {
 public:
  const char* name() const override { return "LMDB"; }

  double run(Workload w, const fs::path& dir, const Keys& keys) override {
    const fs::path path = dir / "lmdb";
    const bool load = w == Workload::load_ordered || w == Workload::load_random;
    if (load) {
      fs::remove_all(path);
      fs::create_directories(path);
    }
    MDB_env* env = nullptr;
    if (mdb_env_create(&env) != 0) return kFailed;
    // The map size is the upper limit of an LMDB store, and a put beyond it fails. 400 bytes a
    // record leave room for pages that are only partly full: 1,000,000 records get 400,000,000
    // bytes, while 100,000 would need 40,000,000 and so get the minimum of 64 MiB.
    const std::size_t map = std::max<std::size_t>(64u << 20, keys.ordered.size() * 400ull);
    mdb_env_set_mapsize(env, map);
    // MDB_NOLOCK leaves the exclusion of other users to the caller; it fits here because one
    // single-threaded child at a time has the store open.
    if (mdb_env_open(env, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC | MDB_NOLOCK, 0644) != 0) {
      mdb_env_close(env);
      return kFailed;
    }
    const bool reading = w == Workload::read_random || w == Workload::scan;
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0;
    // The whole workload is one transaction, read-only for read and scan, so the cost of a commit
    // is spread over all records.
    bool ok = mdb_txn_begin(env, nullptr, reading ? MDB_RDONLY : 0, &txn) == 0 &&
              mdb_dbi_open(txn, nullptr, 0, &dbi) == 0;
    std::uint8_t r[kRecordLength];
    char key[kKeyLength];
    MDB_val k{kKeyLength, key}, v{};
    const auto start = Clock::now();
    switch (w) {
      case Workload::load_ordered:
      case Workload::load_random: {
        // MDB_APPEND adds at the end of the tree without a search and refuses a key that is not
        // greater than the last one. It is therefore valid only for the load in key order.
        const unsigned flags = w == Workload::load_ordered ? MDB_APPEND : 0;
        for (std::uint32_t n : w == Workload::load_ordered ? keys.ordered : keys.shuffled) {
          key_text(key, n);
          fill_record(r, n);
          v = {kValueLength, r + kKeyLength};
          ok = ok && mdb_put(txn, dbi, &k, &v, flags) == 0;
        }
        break;
      }
      case Workload::read_random:
        for (std::uint32_t n : keys.probes) {
          key_text(key, n);
          // The answer in v points into the memory map; the record is not copied.
          ok = ok && mdb_get(txn, dbi, &k, &v) == 0;
        }
        break;
      case Workload::scan: {
        MDB_cursor* c = nullptr;
        ok = ok && mdb_cursor_open(txn, dbi, &c) == 0;
        std::size_t count = 0;
        MDB_val ck, cv;
        while (ok && mdb_cursor_get(c, &ck, &cv, MDB_NEXT) == 0) ++count;
        if (c) mdb_cursor_close(c);
        ok = ok && count == keys.ordered.size();
        break;
      }
      case Workload::rewrite_random:
        for (std::uint32_t n : keys.probes) {
          key_text(key, n);
          fill_record(r, n, 1);
          v = {kValueLength, r + kKeyLength};
          ok = ok && mdb_put(txn, dbi, &k, &v, 0) == 0;
        }
        break;
      case Workload::delete_random:
        for (std::uint32_t n : keys.probes) {
          key_text(key, n);
          ok = ok && mdb_del(txn, dbi, &k, nullptr) == 0;
        }
        break;
    }
    // txn is still null if the environment could not start a transaction. A reader has nothing to
    // store and is simply aborted; a writer is committed before the clock stops, and also after a
    // failed operation, because the commit stands on the left of &&.
    if (txn) {
      if (reading)
        mdb_txn_abort(txn);
      else
        ok = mdb_txn_commit(txn) == 0 && ok;
    }
    const double t = seconds_since(start);
    mdb_env_close(env);
    return ok ? t : kFailed;
  }
};
#endif

// --- SQLite -----------------------------------------------------------------

#ifdef DRUV_PEER_SQLITE
class SqliteEngine : public Engine {
 public:
  explicit SqliteEngine(bool rowid) : rowid_(rowid) {}
  const char* name() const override { return rowid_ ? "SQLite rowid" : "SQLite WITHOUT ROWID"; }
  bool numbered() const override { return rowid_; }

  double run(Workload w, const fs::path& dir, const Keys& keys) override {
    const std::string path = (dir / (rowid_ ? "rowid.sqlite" : "keyed.sqlite")).string();
    const bool load = w == Workload::load_ordered || w == Workload::load_random;
    if (load) fs::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return kFailed;
    // No journal and no syncing, in line with the other engines, and the file lock is kept instead
    // of being taken for each transaction. A negative cache_size counts in KiB: 262,144 KiB are
    // the 256 MiB that Berkeley DB has.
    bool ok = exec(db,
                   "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;"
                   "PRAGMA locking_mode=EXCLUSIVE;");
    // In the first form INTEGER PRIMARY KEY makes k the rowid itself, so no second index is
    // needed. WITHOUT ROWID does the same for the ten-byte key by keeping the rows in the tree of
    // the primary key. The table must exist before the INSERT is prepared below.
    if (load)
      ok = ok && exec(db, rowid_ ? "CREATE TABLE r (k INTEGER PRIMARY KEY, v BLOB)"
                                 : "CREATE TABLE r (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    const char* sql = nullptr;
    switch (w) {
      case Workload::load_ordered:
      case Workload::load_random:
        sql = "INSERT INTO r (k, v) VALUES (?1, ?2)";
        break;
      case Workload::read_random:
        sql = "SELECT v FROM r WHERE k = ?1";
        break;
      case Workload::scan:
        sql = "SELECT k, v FROM r ORDER BY k";
        break;
      case Workload::rewrite_random:
        sql = "UPDATE r SET v = ?2 WHERE k = ?1";
        break;
      case Workload::delete_random:
        sql = "DELETE FROM r WHERE k = ?1";
        break;
    }
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
    std::uint8_t r[kRecordLength];
    char key[kKeyLength];
    // A version of -1 binds the key only, for the statements that have no ?2. SQLITE_STATIC tells
    // SQLite not to copy, so `key` and `r` must stay unchanged until the statement has been
    // stepped; every bind here is followed by its step_once before the next record is built.
    auto bind = [&](std::uint32_t n, int version) {
      if (rowid_) {
        sqlite3_bind_int64(st, 1, n);
      } else {
        key_text(key, n);
        sqlite3_bind_blob(st, 1, key, kKeyLength, SQLITE_STATIC);
      }
      if (version >= 0) {
        fill_record(r, n, static_cast<std::uint32_t>(version));
        sqlite3_bind_blob(st, 2, rowid_ ? r : r + kKeyLength, rowid_ ? kRecordLength : kValueLength,
                          SQLITE_STATIC);
      }
    };
    auto step_once = [&](int expect) {
      const bool done = sqlite3_step(st) == expect && sqlite3_changes(db) >= 0;
      // A stepped statement has to be reset before new values can be bound to it. The bindings
      // survive the reset and are replaced by the next bind.
      sqlite3_reset(st);
      return done;
    };
    const auto start = Clock::now();
    // Without an explicit transaction every INSERT, UPDATE or DELETE would be a transaction of its
    // own. Starting it after the clock puts BEGIN and COMMIT inside the measured time.
    ok = ok && exec(db, "BEGIN");
    switch (w) {
      case Workload::load_ordered:
      case Workload::load_random:
        for (std::uint32_t n : w == Workload::load_ordered ? keys.ordered : keys.shuffled) {
          bind(n, 0);
          ok = ok && step_once(SQLITE_DONE);
        }
        break;
      case Workload::read_random:
        for (std::uint32_t n : keys.probes) {
          bind(n, -1);
          // A found row answers SQLITE_ROW, a missing one SQLITE_DONE, so a key that is not in the
          // table counts as a failure.
          ok = ok && step_once(SQLITE_ROW);
        }
        break;
      case Workload::scan: {
        std::size_t count = 0;
        while (ok && sqlite3_step(st) == SQLITE_ROW) ++count;
        ok = ok && count == keys.ordered.size();
        break;
      }
      case Workload::rewrite_random:
        for (std::uint32_t n : keys.probes) {
          bind(n, 1);
          ok = ok && step_once(SQLITE_DONE);
        }
        break;
      case Workload::delete_random:
        for (std::uint32_t n : keys.probes) {
          bind(n, -1);
          ok = ok && step_once(SQLITE_DONE);
        }
        break;
    }
    // Finalizing comes before the close because sqlite3_close refuses a connection that still has
    // statements. st is null if the prepare was skipped or failed.
    if (st) sqlite3_finalize(st);
    ok = exec(db, "COMMIT") && ok;
    const double t = seconds_since(start);
    sqlite3_close(db);
    return ok ? t : kFailed;
  }

 private:
  static bool exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    // The message was allocated by sqlite3_exec and belongs to the caller; sqlite3_free accepts
    // null.
    sqlite3_free(error);
    return false;
  }
  bool rowid_;
};
#endif

// ---------------------------------------------------------------------------
// Running

struct Sample {
  double seconds;
  long peak_kib;
};

// Runs `w` of `e` in a child process: its time and peak resident set.
Sample in_child(Engine& e, Workload w, const fs::path& dir, const Keys& keys) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {kFailed, 0};
  // Empties the stdio buffers first; otherwise the child would start with its own copy of output
  // that is still pending.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // The parent's copy of the engine stays untouched by this call: memory the workload uses
    // disappears with the child, and only the double in the pipe and the files in `dir` remain.
    const double t = e.run(w, dir, keys);
    (void)!::write(pipe_fds[1], &t, sizeof t);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  double t = kFailed;
  // If the child dies before it writes, or fork failed, the read meets the end of the pipe and
  // answers 0, which becomes kFailed. This works only because the parent has closed its own
  // writing end; with that open the read would wait forever.
  if (::read(pipe_fds[0], &t, sizeof t) != sizeof t) t = kFailed;
  ::close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, so the peak belongs to a single engine and workload.
  // A child killed by a signal counts as failed even if its time has already arrived.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) t = kFailed;
  return {t, usage.ru_maxrss};
}

// The results of one engine in one workload over all runs, with one time for each successful run.
// The two flags are never cleared: main skips the cell in later runs once either is set.
struct Cell {
  std::vector<double> seconds;
  long peak_kib = 0;
  bool not_available = false;
  bool failed = false;
};

// Takes a copy because it sorts. An odd count gives the middle value, an even one the mean of the
// two in the middle: 1, 2, 4, 9 give 3. The list must not be empty, which the callers check first.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Options {
  std::uint32_t n = 1000000;
  int runs = 3;
  std::uint32_t calls = 1000000;  // of the call-path measurement
  std::uint8_t buffer_code = 0;   // of druv's files
  fs::path dir = fs::temp_directory_path() / "druv-peers-bench";
  std::vector<std::string> only;
};

// Reads pairs of option and value. An unknown option, or one that ends the line without its value,
// falls through to the usage text and false, on which main exits with 2.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--n" && has_value)
      o.n = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--runs" && has_value)
      o.runs = std::atoi(argv[++i]);
    else if (a == "--calls" && has_value)
      o.calls = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--buffer" && has_value)
      o.buffer_code = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && has_value)
      o.dir = argv[++i];
    else if (a == "--only" && has_value) {
      std::string list = argv[++i];
      for (std::size_t p = 0; p <= list.size();) {
        // find answers npos after the last comma, and min cuts that down to the end of the list.
        // "LMDB,druv" gives 0 to 4, then 5 to 9; p then becomes 10, past the size of 9, and the
        // loop ends.
        const std::size_t q = std::min(list.find(',', p), list.size());
        o.only.push_back(list.substr(p, q - p));
        p = q + 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: peers_bench [--n N] [--runs R] [--calls C] [--buffer CODE] [--dir DIR] "
                   "[--only A,B]\n");
      return false;
    }
  }
  // n must be at least 2 because the call-path measurement reads record n / 2, and records are
  // numbered from 1. `calls` is a divisor there, and the median needs at least one run.
  return o.n >= 2 && o.runs >= 1 && o.calls >= 1;
}

// The position in this list is the engine's index everywhere in main: in the cells, the sizes and
// the directory names. The druv rows with format 3 use a separate index file, those with format 8
// a single file; b is the data buffer code passed to all druv rows.
std::vector<std::unique_ptr<Engine>> make_engines(std::uint8_t b) {
  std::vector<std::unique_ptr<Engine>> e;
  e.push_back(std::make_unique<DruvEngine>("druv idx fmt 8", DRUV_ORG_INDEXED, 8, false, 0, b));
  e.push_back(std::make_unique<DruvEngine>("druv idx fmt 3", DRUV_ORG_INDEXED, 3, true, 0, b));
  e.push_back(
      std::make_unique<DruvEngine>("druv idx fmt 8 +2 alt", DRUV_ORG_INDEXED, 8, false, 2, b));
  e.push_back(
      std::make_unique<DruvEngine>("druv idx fmt 3 +2 alt", DRUV_ORG_INDEXED, 3, true, 2, b));
  e.push_back(std::make_unique<DruvEngine>("druv relative", DRUV_ORG_RELATIVE, 0, false, 0, b));
#ifdef DRUV_PEER_BDB
  e.push_back(std::make_unique<BdbEngine>(false));
  e.push_back(std::make_unique<BdbEngine>(true));
#else
  std::printf("Berkeley DB skipped: libdb-dev:i386 was not found at build time\n");
#endif
#ifdef DRUV_PEER_LMDB
  e.push_back(std::make_unique<LmdbEngine>());
#else
  std::printf("LMDB skipped: liblmdb-dev:i386 was not found at build time\n");
#endif
#ifdef DRUV_PEER_SQLITE
  e.push_back(std::make_unique<SqliteEngine>(false));
  e.push_back(std::make_unique<SqliteEngine>(true));
#else
  std::printf("SQLite skipped: libsqlite3-dev:i386 was not found at build time\n");
#endif
  e.push_back(std::make_unique<PlainEngine>());
  return e;
}

std::string format_seconds(const Cell& c) {
  char text[64];
  if (c.not_available) return "not available";
  if (c.failed || c.seconds.empty()) return "failed";
  const double m = median(c.seconds);
  // Spread is the range over the median: runs of 2.0, 2.1 and 2.2 s give 0.2 / 2.1, printed as
  // 10%. With a single run it is 0.
  const auto [lo, hi] = std::minmax_element(c.seconds.begin(), c.seconds.end());
  const double spread = m > 0 ? (*hi - *lo) / m * 100 : 0;
  std::snprintf(text, sizeof text, "%8.3f s %4.0f%%", m, spread);
  return text;
}

bool usable(const Cell& c) { return !c.not_available && !c.failed && !c.seconds.empty(); }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  auto engines = make_engines(o.buffer_code);
  // Filters before anything is sized or numbered by engine, so that count, cells and directories
  // refer to the engines that are left.
  if (!o.only.empty()) {
    std::erase_if(engines, [&](const auto& e) {
      return std::none_of(o.only.begin(), o.only.end(), [&](const std::string& s) {
        return std::string(e->name()).find(s) != std::string::npos;
      });
    });
  }
  const Keys keys = make_keys(o.n);
  const std::size_t count = engines.size();
  std::vector<std::array<Cell, kWorkloads.size()>> cells(count);
  std::vector<std::uint64_t> sizes(count, 0);
  std::printf(
      "peers_bench: %u records of %u bytes, %u-byte keys, %d runs, druv data buffer code %u, in "
      "%s\n",
      o.n, kRecordLength, kKeyLength, o.runs, o.buffer_code, o.dir.c_str());

  // Directories such as "0-main" or "3-delete"; the index keeps engines apart that use the same
  // file names, as all druv rows do.
  auto home = [&](std::size_t e, const char* what) {
    return o.dir / (std::to_string(e) + "-" + what);
  };
  std::error_code ec;
  for (int run = 0; run < o.runs; ++run) {
    for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
      for (std::size_t i = 0; i < count; ++i) {
        // Each run starts one engine further on: with three engines the orders are 0 1 2, then 1 2
        // 0, then 2 0 1. A drift within a run thus does not always fall on the same engine.
        const std::size_t e = (i + static_cast<std::size_t>(run)) % count;  // alternate the order
        Cell& cell = cells[e][w];
        if (cell.not_available || cell.failed) continue;
        const Workload wl = kWorkloads[w].workload;
        fs::path dir = home(e, "main");
        if (wl == Workload::load_random) dir = home(e, "random");
        // Deleting in a copy keeps the records in "main", which the call-path measurement still
        // reads after the last run. The copy is made in the parent, before the child and its clock
        // start.
        if (wl == Workload::delete_random) {
          dir = home(e, "delete");
          fs::remove_all(dir, ec);
          fs::copy(home(e, "main"), dir, fs::copy_options::recursive, ec);
        }
        if (wl == Workload::load_ordered || wl == Workload::load_random) {
          fs::remove_all(dir, ec);
          fs::create_directories(dir);
        }
        const Sample s = in_child(*engines[e], wl, dir, keys);
        // The not-available marker is also below zero, so it has to be tested before the general
        // failure.
        if (s.seconds == kNotAvailable)
          cell.not_available = true;
        else if (s.seconds < 0)
          cell.failed = true;
        else
          cell.seconds.push_back(s.seconds);
        cell.peak_kib = std::max(cell.peak_kib, s.peak_kib);
        // Taken right after the load in key order, before the rewrites can change the files. Each
        // run overwrites the value, so the last one is reported.
        if (wl == Workload::load_ordered) sizes[e] = tree_size(dir);
        if (wl == Workload::load_random || wl == Workload::delete_random) fs::remove_all(dir, ec);
      }
    }
    std::fprintf(stderr, "run %d of %d done\n", run + 1, o.runs);
  }

  // Best peer: the fastest engine that is neither druv nor plain I/O, among
  // the keyed engines for druv's indexed rows and the numbered ones for its
  // relative row.
  auto best = [&](std::size_t w, bool numbered, bool want_plain) {
    // 0 means that no engine qualified; the callers then leave the ratio blank.
    double b = 0;
    for (std::size_t e = 0; e < count; ++e) {
      if (engines[e]->is_druv() || engines[e]->is_plain() != want_plain) continue;
      // Applies to peers only: the plain engine counts as numbered but is the reference for the
      // indexed druv rows too, so `numbered` is ignored when it is wanted.
      if (!want_plain && engines[e]->numbered() != numbered) continue;
      if (!usable(cells[e][w])) continue;
      const double m = median(cells[e][w].seconds);
      if (b == 0 || m < b) b = m;
    }
    return b;
  };
  for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
    std::printf("\n%s (%u records)\n", kWorkloads[w].name, o.n);
    std::printf("  %-24s %16s %12s %10s %10s %10s\n", "engine", "median spread", "ops/s",
                "peak RSS", "÷ best peer", "÷ plain");
    for (std::size_t e = 0; e < count; ++e) {
      const Cell& c = cells[e][w];
      char ops[32] = "", peak[32] = "", vs_peer[32] = "", vs_plain[32] = "";
      // Rounds up to whole MiB, 1,025 KiB to 2 MiB.
      std::snprintf(peak, sizeof peak, "%ld MiB", (c.peak_kib + 1023) / 1024);
      if (usable(c)) {
        const double m = median(c.seconds);
        std::snprintf(ops, sizeof ops, "%.0f", m > 0 ? o.n / m : 0.0);
        if (engines[e]->is_druv()) {
          // Throughput ratio: above 1.0 druv is the faster.
          const double p = best(w, engines[e]->numbered(), false);
          const double plain = best(w, false, true);
          // Both times are for the same n, so the ratio of throughputs is the peer's time over
          // druv's: 3.0 s against 2.0 s gives 1.50.
          if (p > 0) std::snprintf(vs_peer, sizeof vs_peer, "%.2f", p / m);
          if (plain > 0) std::snprintf(vs_plain, sizeof vs_plain, "%.2f", plain / m);
        }
      }
      std::printf("  %-24s %16s %12s %10s %10s %10s\n", engines[e]->name(),
                  format_seconds(c).c_str(), ops, peak, vs_peer, vs_plain);
    }
  }

  std::printf("\nfile size after the load in key order\n");
  std::uint64_t smallest_keyed = 0, smallest_numbered = 0;
  for (std::size_t e = 0; e < count; ++e) {
    if (engines[e]->is_druv() || engines[e]->is_plain() || sizes[e] == 0) continue;
    // A reference to the minimum of the engine's own kind, so that one statement updates either; 0
    // means none found yet.
    auto& s = engines[e]->numbered() ? smallest_numbered : smallest_keyed;
    if (s == 0 || sizes[e] < s) s = sizes[e];
  }
  for (std::size_t e = 0; e < count; ++e) {
    char ratio[32] = "";
    const std::uint64_t s = engines[e]->numbered() ? smallest_numbered : smallest_keyed;
    // Here the druv size is the numerator, so a value below 1 means the smaller file, whereas in
    // the tables above a higher ratio is the better one.
    if (engines[e]->is_druv() && s > 0 && sizes[e] > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f × smallest peer", double(sizes[e]) / double(s));
    std::printf("  %-24s %12.1f MiB  %s\n", engines[e]->name(), sizes[e] / 1048576.0, ratio);
  }

  // The call path on a record already in memory.
  std::printf("\nQVFH call path, READ of the same record again and again (untraced)\n");
  for (std::size_t e = 0; e < count; ++e) {
    // Only the druv engines have same_record_ns(), which is not part of the Engine interface; the
    // cast passes over the others.
    auto* d = dynamic_cast<DruvEngine*>(engines[e].get());
    if (!d) continue;
    const fs::path dir = home(e, "main");
    pid_t pid = 0;
    int fds[2];
    if (::pipe(fds) != 0) continue;
    std::fflush(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // Runs on the store in "main" as the last run left it, with a record from the middle of the
      // key range: number 500,000 of 1,000,000.
      const double ns = d->same_record_ns(dir, o.n / 2, o.calls);
      (void)!::write(fds[1], &ns, sizeof ns);
      ::_exit(0);
    }
    ::close(fds[1]);
    double ns = kFailed;
    // As in in_child, a child that ends without writing leaves an empty pipe and the row says
    // "failed".
    if (::read(fds[0], &ns, sizeof ns) != sizeof ns) ns = kFailed;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ns >= 0)
      std::printf("  %-24s %8.0f ns per call\n", d->name(), ns);
    else
      std::printf("  %-24s %s\n", d->name(), ns == kNotAvailable ? "not available" : "failed");
  }
  fs::remove_all(o.dir, ec);
  return 0;
}

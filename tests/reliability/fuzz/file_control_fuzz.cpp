// libFuzzer target: FileControl records with arbitrary field values sent
// through QVFH with arbitrary operation codes, one FileControl changed from
// call to call as a program would (and as no program should).
//
// Input: a list of steps.  Each step is a head byte, then
//   head bit 7 set:   97 bytes that become the whole FileControl
//   head bit 7 clear: (head & 15) pairs (offset modulo 97, value) set in it
// then the two bytes of the operation code (any family, any code).  Bits 4-6
// of the head choose the file name from kNames.
//
// The harness keeps every pointer valid and every buffer as long as its
// length field says: the name and index name buffers are 16 bytes (a
// longer name length is cut to 16), the record area a heap block of the
// largest maximum record length the FileControl has held (260 bytes at
// least for the name resolution 02 10, which fills that much), the collating
// table 256 bytes; the key definition block pointer is null.  A relative
// key above 4,096 is taken modulo 4,096 (a far WRITE fills the gap with
// empty slots, which takes long for keys in the billions).  Everything else
// is the input's.  Before every input the files of kNames are put back
// as the handler made them (the seeds of the corpus are such programs too:
// opens, reads, writes, rewrites, deletes and closes of every organisation,
// as the library answered them); after it, every open it made is closed.
// Every status must be a documented one (a digit first).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kFcSize = DRUV_FC_SIZE;
constexpr std::size_t kNameBuffer = 16;
constexpr int kMaxSteps = 24;
// 02 10 resolves the name into the record area, whose size is then this.
constexpr std::uint8_t kResolveName = 0x10;
constexpr std::size_t kResolvedNameSize = 260;
// A WRITE far beyond the end of a relative file fills the gap with empty
// slots, as it must; the harness keeps the gaps small.
constexpr std::uint32_t kMaxRelativeKey = 4096;
constexpr std::uint16_t kMaxRetries = 3;

const char* const kNames[8] = {"line.txt", "fixed.dat", "var.dat", "rel.dat",
                               "relv.dat", "new.dat",   "idx.dat", "f"};

void check(bool condition) {
  if (!condition) std::abort();
}

bool documented(const std::uint8_t* fcd) { return fcd[0] >= '0' && fcd[0] <= '9'; }

// One FileControl and the buffers its pointers name.
class Program {
 public:
  Program() {
    fcd_ = std::make_unique<std::uint8_t[]>(kFcSize);
    std::memset(fcd_.get(), 0, kFcSize);
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    for (std::size_t i = 0; i < collating_.size(); ++i) collating_[i] = static_cast<std::uint8_t>(i);
  }
  ~Program() { close_everything(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::uint8_t* fcd() { return fcd_.get(); }

  void choose_name(int which) {
    std::memset(name_.data(), ' ', name_.size());
    std::memset(index_name_.data(), ' ', index_name_.size());
    const std::string name = kNames[which & 7];
    std::memcpy(name_.data(), name.data(), name.size());
    const std::string index = name + ".idx";
    std::memcpy(index_name_.data(), index.data(), std::min(index.size(), index_name_.size()));
  }

  // The call with the harness's pointers and buffer lengths in place.
  void call(std::uint8_t family, std::uint8_t code) {
    std::uint8_t* f = fcd_.get();
    if (druv_get_be16(&f[DRUV_FC_NAME_LENGTH]) > kNameBuffer) druv_put_be16(&f[DRUV_FC_NAME_LENGTH], kNameBuffer);
    druv_put_ptr(&f[DRUV_FC_NAME_PTR], name_.data());
    if ((f[DRUV_FC_CONFIG_FLAGS_5D] & DRUV_CF5D_RECORD_ADDRESS_64) == 0) {
      if (druv_get_be16(&f[DRUV_FC_INDEX_NAME_LENGTH]) > kNameBuffer) {
        druv_put_be16(&f[DRUV_FC_INDEX_NAME_LENGTH], kNameBuffer);
      }
      druv_put_ptr(&f[DRUV_FC_INDEX_NAME_PTR], index_name_.data());
    }
    druv_put_ptr(&f[DRUV_FC_KEY_DEFINITIONS], nullptr);
    const std::uint32_t key = druv_get_be32(&f[DRUV_FC_RELATIVE_KEY]);
    if (key > kMaxRelativeKey) druv_put_be32(&f[DRUV_FC_RELATIVE_KEY], key % kMaxRelativeKey);
    druv_put_ptr(&f[DRUV_FC_COLLATING_TABLE_PTR], collating_.data());
    // Retries of a locked open or record wait between attempts: a few
    // attempts counted in calls, so that no input sleeps for seconds.
    if (druv_get_be16(&f[DRUV_FC_OPEN_RETRY]) > kMaxRetries) druv_put_be16(&f[DRUV_FC_OPEN_RETRY], kMaxRetries);
    if (druv_get_be16(&f[DRUV_FC_LOCK_RETRY]) > kMaxRetries) druv_put_be16(&f[DRUV_FC_LOCK_RETRY], kMaxRetries);
    f[DRUV_FC_OTHER_FLAGS_17] &= static_cast<std::uint8_t>(~DRUV_OF17_RETRY_IN_SECONDS);
    fit_record_area(family == DRUV_OP_FAMILY_ROUTER && code == kResolveName ? kResolvedNameSize : 1);
    f[DRUV_FC_FILE_STATUS] = 0xEE;
    f[DRUV_FC_FILE_STATUS + 1] = 0xEE;
    std::uint8_t op[2] = {family, code};
    (void)QVFH(op, f);
    check(documented(f));
    fit_record_area(1);  // an open may have taken the file's maximum
    if (f[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED && !closing_) remember_open();
  }

 private:
  void fit_record_area(std::size_t at_least) {
    std::uint8_t* f = fcd_.get();
    const std::size_t wanted = std::max<std::size_t>(druv_get_be16(&f[DRUV_FC_MAX_RECORD_LENGTH]), at_least);
    if (wanted > area_size_) {
      auto bigger = std::make_unique<std::uint8_t[]>(wanted);
      std::memset(bigger.get(), ' ', wanted);
      if (area_) std::memcpy(bigger.get(), area_.get(), area_size_);
      retired_.push_back(std::move(area_));  // an open may still point at it
      area_ = std::move(bigger);
      area_size_ = wanted;
    }
    druv_put_ptr(&f[DRUV_FC_RECORD_AREA], area_.get());
  }

  // The FileControl as the handler left it after an open, to close that
  // open at the end whatever the next steps did to the record.
  void remember_open() {
    Bytes copy(fcd_.get(), fcd_.get() + kFcSize);
    for (const Bytes& o : opens_) {
      if (std::equal(o.begin() + DRUV_FC_FILE_HANDLE, o.begin() + DRUV_FC_FILE_HANDLE + 4,
                     copy.begin() + DRUV_FC_FILE_HANDLE)) {
        return;
      }
    }
    opens_.push_back(std::move(copy));
  }

  void close_everything() {
    const std::vector<Bytes> opens = std::move(opens_);
    opens_.clear();
    closing_ = true;
    for (const Bytes& o : opens) {
      std::memcpy(fcd_.get(), o.data(), kFcSize);
      call(DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE);
    }
  }

  std::unique_ptr<std::uint8_t[]> fcd_;
  std::array<char, kNameBuffer> name_{};
  std::array<char, kNameBuffer> index_name_{};
  std::array<std::uint8_t, 256> collating_{};
  std::unique_ptr<std::uint8_t[]> area_;
  std::size_t area_size_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> retired_;
  std::vector<Bytes> opens_;
  bool closing_ = false;
};

// Runs the steps of an input.
void run(const std::uint8_t* data, std::size_t size) {
  Program p;
  std::size_t at = 0;
  for (int step = 0; step < kMaxSteps && at < size; ++step) {
    const std::uint8_t head = data[at++];
    if ((head & 0x80) != 0) {
      if (size - at < kFcSize) return;
      std::memcpy(p.fcd(), data + at, kFcSize);
      at += kFcSize;
    } else {
      for (int pair = 0; pair < (head & 15); ++pair) {
        if (size - at < 2) return;
        p.fcd()[data[at] % kFcSize] = data[at + 1];
        at += 2;
      }
    }
    if (size - at < 2) return;
    p.choose_name((head >> 4) & 7);
    p.call(data[at], data[at + 1]);
    at += 2;
  }
}

// --- the files and the seeds, made by the handler --------------------------

// No input may grow a file without bound (the work folder is in memory): past
// this size a write fails as on a full disk, which the handler must answer.
constexpr rlim_t kFileSizeLimit = 64u << 20;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::random_device random;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / ("druv-fcd-fuzz-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path / "made");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
    return path;
  }();
  return dir;
}

struct Shape {
  const char* name;
  std::uint8_t organization;
  std::uint8_t recording_mode;
};

constexpr Shape kShapes[] = {
    {"line.txt", DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE},
    {"fixed.dat", DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED},
    {"var.dat", DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE},
    {"rel.dat", DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED},
    {"relv.dat", DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE},
};

int name_index(const char* name) {
  for (int i = 0; i < 8; ++i) {
    if (std::strcmp(kNames[i], name) == 0) return i;
  }
  return 7;
}

// Records a program as steps: the first with the whole FileControl, the
// others with the bytes the program changed since the handler's answer.
class SeedRecorder {
 public:
  explicit SeedRecorder(int name) : name_(name) {}

  void call(Program& p, std::uint8_t code, bool whole = false) {
    std::uint8_t* f = p.fcd();
    Bytes step;
    if (whole || last_.empty()) {
      step.push_back(static_cast<std::uint8_t>(0x80 | (name_ << 4)));
      step.insert(step.end(), f, f + kFcSize);
    } else {
      Bytes pairs;
      for (std::size_t i = 0; i < kFcSize && pairs.size() < 30; ++i) {
        if (f[i] != last_[i] && !is_pointer_byte(i)) {
          pairs.push_back(static_cast<std::uint8_t>(i));
          pairs.push_back(f[i]);
        }
      }
      step.push_back(static_cast<std::uint8_t>((name_ << 4) | (pairs.size() / 2)));
      step.insert(step.end(), pairs.begin(), pairs.end());
    }
    step.push_back(DRUV_OP_FAMILY_STANDARD);
    step.push_back(code);
    seed_.insert(seed_.end(), step.begin(), step.end());
    p.call(DRUV_OP_FAMILY_STANDARD, code);
    last_.assign(f, f + kFcSize);
  }
  const Bytes& seed() const { return seed_; }

 private:
  static bool is_pointer_byte(std::size_t i) {
    for (std::size_t field : {DRUV_FC_RECORD_AREA, DRUV_FC_NAME_PTR, DRUV_FC_KEY_DEFINITIONS,
                              DRUV_FC_COLLATING_TABLE_PTR, DRUV_FC_INDEX_NAME_PTR}) {
      if (i >= field && i < field + 4) return true;
    }
    return false;
  }
  int name_;
  Bytes last_;
  Bytes seed_;
};

void set_record(Program& p, const std::string& text, std::uint32_t key) {
  std::uint8_t* f = p.fcd();
  std::uint8_t* area = nullptr;
  std::memcpy(&area, &f[DRUV_FC_RECORD_AREA], sizeof area);
  std::memcpy(area, text.data(), text.size());
  druv_put_be16(&f[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(text.size()));
  druv_put_be32(&f[DRUV_FC_RELATIVE_KEY], key);
}

// Makes the file of `shape` and returns the programs run on it.
std::vector<Bytes> make_file(const Shape& shape) {
  std::vector<Bytes> seeds;
  const int name = name_index(shape.name);
  auto fresh = [&](Program& p) {
    std::uint8_t* f = p.fcd();
    std::memset(f, 0, kFcSize);
    f[DRUV_FC_ORGANIZATION] = shape.organization;
    f[DRUV_FC_ACCESS_MODE] = shape.organization == DRUV_ORG_RELATIVE ? DRUV_ACCESS_DYNAMIC : DRUV_ACCESS_SEQUENTIAL;
    f[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    f[DRUV_FC_RECORDING_MODE] = shape.recording_mode;
    f[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    druv_put_be16(&f[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(std::strlen(shape.name)));
    druv_put_be16(&f[DRUV_FC_MAX_RECORD_LENGTH], 20);
    druv_put_be16(&f[DRUV_FC_MIN_RECORD_LENGTH], shape.recording_mode == DRUV_RECORDING_FIXED ? 20 : 1);
    druv_put_be32(&f[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    p.choose_name(name);
  };
  const bool fixed = shape.recording_mode == DRUV_RECORDING_FIXED;
  auto text = [&](int i) {
    std::string t = "record-" + std::to_string(i) + "-";
    t.resize(fixed ? 20 : 8 + i % 12, static_cast<char>('a' + i));
    return t;
  };
  {
    Program p;
    fresh(p);
    SeedRecorder r(name);
    r.call(p, DRUV_OP_OPEN_OUTPUT, true);
    for (int i = 1; i <= 4; ++i) {
      set_record(p, text(i), static_cast<std::uint32_t>(i * 2));
      r.call(p, DRUV_OP_WRITE);
    }
    r.call(p, DRUV_OP_CLOSE);
    seeds.push_back(r.seed());
  }
  {
    Program p;
    fresh(p);
    SeedRecorder r(name);
    r.call(p, DRUV_OP_OPEN_INPUT, true);
    for (int i = 0; i < 3; ++i) r.call(p, DRUV_OP_READ_NEXT);
    r.call(p, DRUV_OP_CLOSE);
    seeds.push_back(r.seed());
  }
  {
    Program p;
    fresh(p);
    SeedRecorder r(name);
    r.call(p, DRUV_OP_OPEN_IO, true);
    r.call(p, DRUV_OP_READ_NEXT);
    set_record(p, fixed ? text(7) : text(7).substr(0, druv_get_be16(&p.fcd()[DRUV_FC_RECORD_LENGTH])), 2);
    r.call(p, DRUV_OP_REWRITE);
    if (shape.organization == DRUV_ORG_RELATIVE) {
      set_record(p, text(5), 4);
      r.call(p, DRUV_OP_DELETE);
      r.call(p, DRUV_OP_WRITE);
      set_record(p, text(6), 3);
      r.call(p, DRUV_OP_READ_RANDOM);
      r.call(p, DRUV_OP_START_NOT_LESS);
    }
    r.call(p, DRUV_OP_CLOSE);
    seeds.push_back(r.seed());
  }
  {
    Program p;
    fresh(p);
    SeedRecorder r(name);
    r.call(p, DRUV_OP_OPEN_EXTEND, true);
    set_record(p, text(9), 9);
    r.call(p, DRUV_OP_WRITE);
    r.call(p, DRUV_OP_CLOSE);
    seeds.push_back(r.seed());
  }
  return seeds;
}

// Puts the handler's files back in the work folder and removes the others.
void restore_files() {
  const fs::path& dir = work_dir();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.path().filename() != "made") fs::remove_all(entry.path(), ignored);
  }
  for (const Shape& s : kShapes) {
    fs::copy_file(dir / "made" / s.name, dir / s.name, fs::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const fs::path& dir = work_dir();
  if (::chdir(dir.c_str()) != 0) std::abort();
  std::vector<Bytes> seeds;
  for (const Shape& s : kShapes) {
    for (Bytes& seed : make_file(s)) seeds.push_back(std::move(seed));
    std::error_code ignored;
    fs::copy_file(dir / s.name, dir / "made" / s.name, fs::copy_options::overwrite_existing, ignored);
  }
  // The first folder named on the command line is the corpus: an empty one
  // receives the seeds.
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-') continue;
    std::error_code error;
    if (!fs::is_directory(arg, error) || !fs::is_empty(arg, error)) break;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      std::ofstream out(fs::path(arg) / ("seed-" + std::to_string(n)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[n].data()), static_cast<std::streamsize>(seeds[n].size()));
    }
    break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  restore_files();
  run(data, size);
  return 0;
}

// libFuzzer target: damaged data files of ten kinds, opened through
// XFH_FUNC, read, rewritten, deleted from and written to.
//
// Kinds (byte 0 of the input, modulo 10): line sequential; record
// sequential fixed, variable, variable with 4-byte record headers,
// compressed with routine 1 and with routine 3; relative fixed, variable,
// compressed with routine 1 and with routine 3.  For each kind a small good
// file is written through the handler once per run.
//
// Byte 1 holds the options of the open: bit 0 the caller accepts the file's
// attributes, bits 1-2 the open mode (input, input-output, extend, input
// again), bit 3 a 4 KB data buffer, bit 4 line-feed delimiters, bit 5
// write-through, bit 6 the file bytes are the rest of the input as they
// stand (otherwise the rest is a list of damages to the good file), bit 7 a
// declared maximum record length from byte 2 instead of the good file's.
//
// Damages: 4 bytes each (operation, offset high, offset low, value): set a
// byte, flip bits, cut the file at the offset, or store a 4-byte number of
// a table of extreme values at the offset.
//
// The record area is a heap block of exactly the max_record_length that
// FileControl reports after the open, so that the address sanitizer sees a
// transfer beyond it.  Every status must be a documented one (a digit
// first), no read may report a record_length above that maximum, every loop
// is bounded, and every open is closed again.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kKinds = 10;
constexpr int kMaxReads = 64;
constexpr std::uint32_t kMaxRelativeKey = 40;  // keeps gap filling small

void check(bool condition) {
  if (!condition) std::abort();
}

std::uint16_t st(char a, char b) { return DRUV_STATUS(a, b); }

struct KindShape {
  std::uint8_t organization;
  std::uint8_t recording_mode;
  std::uint8_t compression;
  std::uint16_t max_length;
  std::uint16_t min_length;
};

constexpr std::array<KindShape, kKinds> kShapes = {{
    {DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 0, 20, 0},
    {DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED, 0, 20, 20},
    {DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 0, 20, 1},
    {DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 0, 5000, 1},
    {DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 1, 40, 1},
    {DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 3, 40, 1},
    {DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED, 0, 20, 20},
    {DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE, 0, 20, 1},
    {DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE, 1, 40, 1},
    {DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE, 3, 40, 1},
}};

// No input may grow a file without bound (the work folder is in memory): past
// this size a write fails as on a full disk, which the handler must answer.
constexpr rlim_t kFileSizeLimit = 64u << 20;

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::random_device random;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto path = base / ("druv-files-fuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool documented(std::uint16_t s) {
  const unsigned first = s >> 8;
  return first >= '0' && first <= '9';
}

bool read_succeeded(std::uint16_t s) { return s == st('0', '0') || s == st('0', '4'); }

// One FileControl with its record area, driven through XFH_FUNC.
class File {
 public:
  File(const std::string& name, const KindShape& shape, std::uint16_t declared)
      : name_(name), area_(std::make_unique<std::uint8_t[]>(declared == 0 ? 1 : declared)) {
    fcd_[DRUV_FC_ORGANIZATION] = shape.organization;
    fcd_[DRUV_FC_ACCESS_MODE] =
        shape.organization == DRUV_ORG_RELATIVE ? DRUV_ACCESS_DYNAMIC : DRUV_ACCESS_SEQUENTIAL;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_RECORDING_MODE] = shape.recording_mode;
    fcd_[DRUV_FC_COMPRESSION] = shape.compression;
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], declared);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], shape.min_length);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_be32(&fcd_[DRUV_FC_MAX_RELATIVE_KEY], kMaxRelativeKey);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.get());
    area_size_ = declared;
  }
  ~File() {
    if (is_open()) check(fa(DRUV_OP_CLOSE) == st('0', '0') || !is_open());
    check(!is_open());
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint8_t& at(std::size_t offset) { return fcd_[offset]; }

  std::uint16_t call(std::uint8_t family, std::uint8_t code) {
    unsigned char op[2] = {family, code};
    (void)XFH_FUNC(op, fcd_.data());
    const std::uint16_t s = druv_file_status(fcd_.data());
    check(documented(s));
    return s;
  }
  std::uint16_t fa(std::uint8_t code) { return call(DRUV_OP_FAMILY_STANDARD, code); }

  // OPEN; afterwards the record area is exactly the reported maximum.
  std::uint16_t open(std::uint8_t code) {
    const std::uint16_t s = fa(code);
    if (is_open()) {
      area_size_ = max_record_length();
      area_ = std::make_unique<std::uint8_t[]>(area_size_ == 0 ? 1 : area_size_);
      druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.get());
    }
    return s;
  }

  std::uint16_t read(std::uint8_t code) {
    const std::uint16_t s = fa(code);
    if (read_succeeded(s) || s == DRUV_STATUS_9(18)) check(record_length() <= area_size_);
    return s;
  }

  std::uint16_t write(std::uint8_t code, std::uint16_t length, std::uint8_t fill) {
    std::memset(area_.get(), fill, area_size_);
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], length);
    return fa(code);
  }

  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  bool is_open() const { return fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED; }
  std::uint16_t record_length() const { return druv_get_be16(&fcd_[DRUV_FC_RECORD_LENGTH]); }
  std::uint16_t max_record_length() const {
    return druv_get_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH]);
  }
  std::uint16_t area_size() const { return area_size_; }

 private:
  std::string name_;
  std::array<std::uint8_t, 128> fcd_{};
  std::unique_ptr<std::uint8_t[]> area_;
  std::uint16_t area_size_ = 0;
};

// The good file of kind `k`, written once per run.
const Bytes& good_file(int k) {
  static std::array<Bytes, kKinds> files;
  if (!files[k].empty()) return files[k];
  const KindShape& shape = kShapes[k];
  const std::string path = (work_dir() / ("good" + std::to_string(k))).string();
  {
    File w(path, shape, shape.max_length);
    check(w.open(DRUV_OP_OPEN_OUTPUT) == st('0', '0'));
    for (std::uint32_t i = 0; i < 6; ++i) {
      w.set_key(i == 4 ? 7 : i + 1);  // relative files: a gap before record 7
      const std::uint16_t length = shape.recording_mode == DRUV_RECORDING_FIXED
                                       ? shape.max_length
                                       : static_cast<std::uint16_t>(1 + i * 3);
      check(w.write(DRUV_OP_WRITE, length, static_cast<std::uint8_t>(i % 2 == 0 ? 'a' + i : ' ')) ==
            st('0', '0'));
    }
    check(w.fa(DRUV_OP_CLOSE) == st('0', '0'));
  }
  files[k] = read_bytes(path);
  std::filesystem::remove(path);
  return files[k];
}

constexpr std::array<std::uint32_t, 8> kExtremes = {0,      1,       0x0FFF,     0x1000,
                                                    0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};

Bytes damaged(const Bytes& good, const std::uint8_t* edits, std::size_t size) {
  Bytes b = good;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    if (b.empty()) break;
    const std::size_t offset = (std::size_t{edits[i + 1]} << 8 | edits[i + 2]) % b.size();
    const std::uint8_t value = edits[i + 3];
    switch (edits[i] % 4) {
      case 0:
        b[offset] = value;
        break;
      case 1:
        b[offset] ^= value == 0 ? 0xFF : value;
        break;
      case 2:
        b.resize(offset);
        break;
      default:
        if (offset + 4 <= b.size()) {
          druv_put_be32(&b[offset], kExtremes[value % kExtremes.size()] ^ (value >> 3));
        }
        break;
    }
  }
  return b;
}

// Reads forward with `code` until a read fails, rewriting (and, every
// third record, deleting) each record read when the open allows it.
void read_and_change(File& f, std::uint8_t code, bool update, std::uint8_t seed) {
  for (int i = 0; i < kMaxReads; ++i) {
    const std::uint16_t s = f.read(code);
    if (!read_succeeded(s)) return;
    if (!update) continue;
    const std::uint16_t length = f.record_length();
    (void)f.write(DRUV_OP_REWRITE, length, static_cast<std::uint8_t>(seed + i));
    if ((i + seed) % 3 == 0) (void)f.fa(DRUV_OP_DELETE);
  }
}

void exercise_relative(File& f, const std::uint8_t* data, std::size_t size, bool update) {
  for (std::size_t i = 0; i < size && i < 24; ++i) {
    const std::uint32_t key = data[i] % (kMaxRelativeKey + 4);
    f.set_key(key);
    const std::uint16_t s = f.read(DRUV_OP_READ_RANDOM);
    if (!update) continue;
    f.set_key(key);
    if (read_succeeded(s)) {
      (void)f.write(DRUV_OP_REWRITE, f.record_length(), data[i]);
    } else {
      (void)f.write(DRUV_OP_WRITE, static_cast<std::uint16_t>(data[i] % (f.area_size() + 1)),
                    data[i]);
    }
  }
  f.set_key(data[0] % (kMaxRelativeKey + 4));
  if (f.fa(DRUV_OP_START_NOT_LESS) == st('0', '0')) read_and_change(f, DRUV_OP_READ_NEXT, false, 0);
  f.set_key(kMaxRelativeKey);
  if (f.fa(DRUV_OP_START_NOT_GREATER) == st('0', '0')) {
    read_and_change(f, DRUV_OP_READ_PREVIOUS, false, 0);
  }
}

void exercise_sequential(File& f, const std::uint8_t* data, std::size_t size) {
  (void)f.read(DRUV_OP_READ_POSITIONAL_FIRST);
  read_and_change(f, DRUV_OP_READ_POSITIONAL_NEXT, false, 0);
  (void)f.read(DRUV_OP_READ_POSITIONAL_LAST);
  read_and_change(f, DRUV_OP_READ_POSITIONAL_PREVIOUS, false, 0);
  for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
    druv_put_be32(&f.at(DRUV_FC_RECORD_ADDRESS), std::uint32_t{data[i]} << 8 | data[i + 1]);
    (void)f.read(DRUV_OP_READ_BY_ADDRESS);
  }
  druv_put_be32(&f.at(DRUV_FC_RECORD_ADDRESS), DRUV_NO_RECORD_ADDRESS);
}

void append_records(File& f, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size && i < 8; ++i) {
    f.set_key(data[i] % (kMaxRelativeKey + 4));
    (void)f.write(DRUV_OP_WRITE, static_cast<std::uint16_t>(data[i] % (f.area_size() + 1)),
                  data[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int kind = data[0] % kKinds;
  const std::uint8_t options = data[1];
  const KindShape& shape = kShapes[kind];
  const Bytes& good = good_file(kind);
  const std::uint8_t* rest = data + 3;
  const std::size_t rest_size = size - 3;
  const Bytes contents =
      (options & 0x40) != 0 ? Bytes(rest, rest + rest_size) : damaged(good, rest, rest_size);
  const std::string path = (work_dir() / "damaged.dat").string();
  write_bytes(path, contents);

  const std::uint16_t declared = (options & 0x80) != 0 ? data[2] : shape.max_length;
  {
    File info(path, shape, declared);
    info.at(DRUV_FC_ORGANIZATION) = DRUV_ORG_FROM_HEADER;
    (void)info.call(DRUV_OP_FAMILY_SPECIAL, DRUV_SP_FILE_INFO);
    check(!info.is_open());
  }
  {
    File f(path, shape, declared);
    if ((options & 0x01) != 0) f.at(DRUV_FC_LOCK_FLAGS_19) |= DRUV_LF19_ACCEPT_ATTRIBUTES;
    if ((options & 0x08) != 0) f.at(DRUV_FC_DATA_BUFFER_CODE) = 12;
    if ((options & 0x10) != 0) f.at(DRUV_FC_STATUS_FLAGS_21) |= DRUV_SF21_LF_ONLY;
    if ((options & 0x20) != 0) f.at(DRUV_FC_CONFIG_FLAGS_5D) |= DRUV_CF5D_WRITE_THROUGH;
    constexpr std::uint8_t kModes[4] = {DRUV_OP_OPEN_INPUT, DRUV_OP_OPEN_IO, DRUV_OP_OPEN_EXTEND,
                                        DRUV_OP_OPEN_INPUT};
    const std::uint8_t mode = kModes[(options >> 1) & 3];
    (void)f.open(mode);
    if (f.is_open()) {
      const bool update = mode == DRUV_OP_OPEN_IO;
      if (mode == DRUV_OP_OPEN_EXTEND) {
        append_records(f, rest, rest_size);
      } else {
        read_and_change(f, DRUV_OP_READ_NEXT, update, data[2]);
        if (shape.organization == DRUV_ORG_RELATIVE) {
          (void)f.read(DRUV_OP_READ_PREVIOUS);
          exercise_relative(f, rest_size > 0 ? rest : data, rest_size > 0 ? rest_size : 1, update);
        } else {
          exercise_sequential(f, rest, rest_size);
        }
      }
      (void)f.call(DRUV_OP_FAMILY_SPECIAL, DRUV_SP_FLUSH);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}

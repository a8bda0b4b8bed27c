// The failing-I/O sweep: a short life of a file (create, write, close,
// reopen, write, rewrite, delete, close) runs once without a fault to count
// the calls of one kind it makes, then once for every N with that kind
// broken from its Nth call on (FailingByteStream), until a run in which no
// fault fires.  For every N:
//   - every request answers a status; one during which a broken call was
//     made does not answer "00", and a full disk answers 9/007;
//   - once the disk works again, a file left open closes, and the file opens
//     and holds every record whose request answered "00": each record as it
//     was last acknowledged or as a failed request may have left it.
// A fault that passes (only the Nth call fails) must lose nothing either;
// the layer repeats a failed transfer, so a write or read failing once
// leaves every request "00".
// With a power cut (writes dropped from the Nth on, the program going on),
// the file opens afterwards and holds every record acknowledged before the
// request during which the first write was lost.
//
// The kinds of file are the rows of kOrganisations; an organisation joins
// with a row and, if its requests differ, a scenario of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corruption/corruption_support.h"
#include "reliability/failing_byte_stream.h"

namespace druv::reliability {
namespace {

using corruption::Fcd;
using corruption::ScratchDir;
using corruption::Shape;
using corruption::st;
using corruption::status_text;

constexpr std::uint16_t kOk = st('0', '0');
constexpr std::uint16_t kDiskFullStatus = DRUV_STATUS_9(7);
constexpr std::uint16_t kMaxLength = 24;
constexpr std::uint16_t kMinLength = 8;

enum class Family { kSequential, kRelative };

struct Organisation {
  const char* name;
  Family family;
  Shape shape;
  std::uint8_t lock_flags_18 = 0;
  std::uint8_t config_flags_5d = 0;
  bool rewrites = false;  // the scenario rewrites records in place
  bool buffered = false;  // records written reach the disk at CLOSE
};

Shape shape_of(std::uint8_t organization, std::uint8_t recording_mode) {
  Shape s;
  s.organization = organization;
  s.recording_mode = recording_mode;
  s.max_length = kMaxLength;
  s.min_length = recording_mode == DRUV_RECORDING_FIXED ? kMaxLength : kMinLength;
  s.status_flags_21 = DRUV_SF21_NEW_STATUS_FORM;
  s.access_mode = organization == DRUV_ORG_RELATIVE ? DRUV_ACCESS_DYNAMIC : DRUV_ACCESS_SEQUENTIAL;
  return s;
}

const Organisation kOrganisations[] = {
    {"LineSequential", Family::kSequential,
     shape_of(DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE), 0, 0, false, true},
    {"LineSequentialWriteThrough", Family::kSequential,
     shape_of(DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE), 0, DRUV_CF5D_WRITE_THROUGH},
    {"RecordSequentialFixed", Family::kSequential,
     shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED), 0, 0, true},
    {"RecordSequentialVariable", Family::kSequential,
     shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE), 0, 0, true},
    {"RecordSequentialFixedShared", Family::kSequential,
     shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED), DRUV_LF18_MANUAL_LOCK, 0, true},
    {"RelativeFixedShared", Family::kRelative, shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED),
     DRUV_LF18_MANUAL_LOCK, 0, true},
    {"RelativeVariableShared", Family::kRelative,
     shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE), DRUV_LF18_MANUAL_LOCK, 0, true},
    {"RelativeFixedExclusive", Family::kRelative,
     shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED), DRUV_LF18_EXCLUSIVE, 0, true},
};

struct Fault {
  const char* name;
  CallKind kind;
  FaultMode mode;
  RunTimeStatus error;
};

const Fault kFaults[] = {
    {"WriteDiskFull", CallKind::kWrite, FaultMode::kFail, kDiskFullError},
    {"WriteDeviceError", CallKind::kWrite, FaultMode::kFail, kDeviceError},
    {"ReadDeviceError", CallKind::kRead, FaultMode::kFail, kDeviceError},
    {"FlushDiskFull", CallKind::kFlush, FaultMode::kFail, kDiskFullError},
    {"LockDeviceError", CallKind::kLock, FaultMode::kFail, kDeviceError},
    {"PowerCut", CallKind::kWrite, FaultMode::kPowerCut, RunTimeStatus::success()},
    {"WriteFailsOnce", CallKind::kWrite, FaultMode::kOnce, kDeviceError},
    {"ReadFailsOnce", CallKind::kRead, FaultMode::kOnce, kDeviceError},
    {"LockFailsOnce", CallKind::kLock, FaultMode::kOnce, kDeviceError},
};

enum class Op { kOpenOutput, kOpenExtend, kOpenIo, kClose, kWrite, kRewrite, kDelete, kReadLocked, kReadNext };

const char* op_name(Op op) {
  switch (op) {
    case Op::kOpenOutput: return "OPEN OUTPUT";
    case Op::kOpenExtend: return "OPEN EXTEND";
    case Op::kOpenIo: return "OPEN I-O";
    case Op::kClose: return "CLOSE";
    case Op::kWrite: return "WRITE";
    case Op::kRewrite: return "REWRITE";
    case Op::kDelete: return "DELETE";
    case Op::kReadLocked: return "READ WITH LOCK";
    case Op::kReadNext: return "READ NEXT";
  }
  return "?";
}

struct Step {
  Op op;
  std::uint32_t key = 0;  // relative record number; 0 for sequential files
};

std::vector<Step> scenario(const Organisation& o) {
  if (o.family == Family::kRelative) {
    return {{Op::kOpenOutput}, {Op::kWrite, 1},    {Op::kWrite, 2},      {Op::kWrite, 3},
            {Op::kWrite, 4},   {Op::kWrite, 6},    {Op::kClose},         {Op::kOpenIo},
            {Op::kRewrite, 2}, {Op::kDelete, 3},   {Op::kWrite, 7},      {Op::kReadLocked, 4},
            {Op::kRewrite, 4}, {Op::kDelete, 1},   {Op::kWrite, 5},      {Op::kClose}};
  }
  std::vector<Step> steps = {{Op::kOpenOutput}, {Op::kWrite}, {Op::kWrite}, {Op::kWrite},
                             {Op::kWrite},      {Op::kClose}, {Op::kOpenExtend}, {Op::kWrite},
                             {Op::kWrite},      {Op::kClose}};
  if (o.rewrites) {
    steps.insert(steps.end(),
                 {{Op::kOpenIo}, {Op::kReadNext}, {Op::kReadNext}, {Op::kRewrite}, {Op::kClose}});
  }
  return steps;
}

// The text of the serial-th record written (unique, no trailing spaces).
std::string record_text(const Organisation& o, std::uint32_t key, int serial) {
  std::string text = "k" + std::to_string(key) + "-s" + std::to_string(serial) + "-";
  const std::size_t length = o.shape.recording_mode == DRUV_RECORDING_FIXED
                                 ? kMaxLength
                                 : kMinLength + (serial * 7) % (kMaxLength - kMinLength + 1);
  while (text.size() < length) text += static_cast<char>('a' + (serial + text.size()) % 26);
  return text.substr(0, length);
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the file may hold after the requests made so far.  A record is
// `certain` once a request that answered "00" wrote it (before any lost
// write); each holds the contents it may have.  A buffered file's records
// are certain once a CLOSE after them answered "00".
class Expectation {
 public:
  Expectation(Family family, bool buffered) : family_(family), buffered_(buffered) {}

  // A CLOSE answered "00" (before any lost write).
  void closed() {
    for (Entry& e : sequence_) {
      if (e.pending) e.certain = true;
      e.pending = false;
    }
  }

  // A request changed `key` (relative) or the record `old_text` (a
  // sequential rewrite) or added a record (a sequential write).
  void written(Step step, const std::string& old_text, const std::string& text, bool acknowledged) {
    if (family_ == Family::kRelative) {
      std::set<std::string>& allowed = slots_.try_emplace(step.key, std::set<std::string>{""}).first->second;
      if (acknowledged) allowed.clear();
      allowed.insert(step.op == Op::kDelete ? "" : text);
      return;
    }
    if (step.op == Op::kWrite) {
      sequence_.push_back({{text}, acknowledged && !buffered_, acknowledged && buffered_});
      return;
    }
    for (Entry& e : sequence_) {
      if (!e.allowed.count(old_text)) continue;
      if (acknowledged) e.allowed.clear();
      e.allowed.insert(text);
    }
  }

  // Compares with what the file holds; empty when it matches.
  std::string mismatch(const std::map<std::uint32_t, std::string>& slots,
                       const std::vector<std::string>& records) const {
    std::ostringstream out;
    if (family_ == Family::kRelative) {
      std::set<std::uint32_t> keys;
      for (const auto& [k, v] : slots_) keys.insert(k);
      for (const auto& [k, v] : slots) keys.insert(k);
      for (std::uint32_t k : keys) {
        const auto found = slots.find(k);
        const std::string got = found == slots.end() ? "" : found->second;
        const auto want = slots_.find(k);
        const std::set<std::string> allowed = want == slots_.end() ? std::set<std::string>{""} : want->second;
        if (!allowed.count(got)) out << "record " << k << " holds \"" << got << "\"; ";
      }
      return out.str();
    }
    std::size_t next = 0;
    for (const Entry& e : sequence_) {
      if (next < records.size() && e.allowed.count(records[next])) {
        ++next;
      } else if (e.certain) {
        out << "record " << *e.allowed.begin() << " lost at position " << next << "; ";
      }
    }
    for (; next < records.size(); ++next) out << "record \"" << records[next] << "\" never written; ";
    return out.str();
  }

  bool anything_acknowledged() const {
    for (const auto& [k, allowed] : slots_) {
      if (!allowed.count("")) return true;
    }
    for (const Entry& e : sequence_) {
      if (e.certain) return true;
    }
    return false;
  }

 private:
  struct Entry {
    std::set<std::string> allowed;
    bool certain;
    bool pending;  // acknowledged, waiting for the CLOSE that writes it
  };
  Family family_;
  bool buffered_;
  std::map<std::uint32_t, std::set<std::string>> slots_;
  std::vector<Entry> sequence_;
};

struct SweepCase {
  Organisation organisation;
  Fault fault;
};

std::string case_name(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.organisation.name) + "_" + info.param.fault.name;
}

class FailingIo : public ::testing::TestWithParam<SweepCase> {
 protected:
  std::unique_ptr<Fcd> open_fcd(const std::string& path) const {
    auto f = std::make_unique<Fcd>(path, GetParam().organisation.shape);
    f->at(DRUV_FC_LOCK_FLAGS_18) = GetParam().organisation.lock_flags_18;
    f->at(DRUV_FC_CONFIG_FLAGS_5D) = GetParam().organisation.config_flags_5d;
    return f;
  }

  // One request of the scenario; fills `old_text` for a rewrite.
  std::uint16_t request(Fcd& f, Step step, const std::string& text, std::string& last_read) {
    switch (step.op) {
      case Op::kOpenOutput: return f.fa(DRUV_OP_OPEN_OUTPUT);
      case Op::kOpenExtend: return f.fa(DRUV_OP_OPEN_EXTEND);
      case Op::kOpenIo: return f.fa(DRUV_OP_OPEN_IO);
      case Op::kClose: return f.fa(DRUV_OP_CLOSE);
      case Op::kWrite: f.set_key(step.key); return f.write(text);
      case Op::kRewrite: f.set_key(step.key); return f.write(text, DRUV_OP_REWRITE);
      case Op::kDelete: f.set_key(step.key); return f.fa(DRUV_OP_DELETE);
      case Op::kReadLocked:
      case Op::kReadNext: {
        f.set_key(step.key);
        f.set_record_length(kMaxLength);
        const std::uint16_t s = f.fa(step.op == Op::kReadNext ? DRUV_OP_READ_NEXT : DRUV_OP_READ_RANDOM_LOCK);
        last_read = s == kOk ? trimmed(f.record()) : "";
        return s;
      }
    }
    return 0;
  }

  // Runs the scenario with the fault armed at `from` (0: none); returns
  // the problems found, empty when none.
  std::string run(std::uint64_t from, std::uint64_t& calls, std::uint64_t& fired) {
    const SweepCase& c = GetParam();
    const std::string path = dir_.file("f" + std::to_string(from) + ".dat");
    std::ostringstream problems;
    Expectation expected(c.organisation.family, c.organisation.buffered);
    {
      UseFailingStream installed(stream_);
      stream_.arm(c.fault.kind, from, c.fault.mode, c.fault.error);
      auto f = open_fcd(path);
      bool cut = false;
      int serial = 0;
      std::string last_read;
      for (Step step : scenario(c.organisation)) {
        ++serial;
        std::string text = record_text(c.organisation, step.key, serial);
        std::string old_text;
        if (step.op == Op::kRewrite && c.organisation.family == Family::kSequential) {
          old_text = last_read;
          text = last_read.empty() ? "" : "r" + last_read.substr(1);
        }
        const std::uint64_t fired_before = stream_.fired;
        const std::uint16_t s = request(*f, step, text, last_read);
        const bool broke = stream_.fired > fired_before;
        if (broke && c.fault.mode == FaultMode::kPowerCut) cut = true;
        const std::string where = std::string(op_name(step.op)) + " (step " + std::to_string(serial) + ")";
        if (!corruption::documented(s)) problems << where << " answered " << std::hex << s << std::dec << "; ";
        if (broke && c.fault.mode == FaultMode::kOnce && c.fault.kind != CallKind::kLock && s != kOk) {
          problems << where << " answered " << status_text(s) << " over a transfer failing once; ";
        }
        if (broke && c.fault.mode == FaultMode::kFail) {
          if (s == kOk) problems << where << " answered 00 over a failed " << call_kind_name(c.fault.kind) << "; ";
          if (c.fault.error == kDiskFullError && c.fault.kind == CallKind::kWrite && s != kDiskFullStatus) {
            problems << where << " answered " << status_text(s) << " for a full disk; ";
          }
        }
        if (step.op == Op::kWrite || step.op == Op::kRewrite || step.op == Op::kDelete) {
          expected.written(step, old_text, text, s == kOk && !cut);
        }
        if (step.op == Op::kClose && s == kOk && !cut) expected.closed();
      }
      stream_.disarm();
      if (f->is_open()) {
        if (f->fa(DRUV_OP_CLOSE) != kOk) {
          problems << "the second CLOSE failed; ";
        } else if (!cut) {
          expected.closed();
        }
      }
      calls = stream_.calls;
      fired = stream_.fired;
    }
    // The disk works again: the file opens and holds what was acknowledged.
    auto r = open_fcd(path);
    r->at(DRUV_FC_LOCK_FLAGS_18) = 0;
    const std::uint16_t opened = r->fa(DRUV_OP_OPEN_INPUT);
    if (opened != kOk) {
      if (opened != st('3', '5') || expected.anything_acknowledged()) {
        problems << "OPEN INPUT afterwards answered " << status_text(opened) << "; ";
      }
      return problems.str();
    }
    std::map<std::uint32_t, std::string> slots;
    std::vector<std::string> records;
    for (int guard = 0; guard < 100; ++guard) {
      r->set_record_length(kMaxLength);
      const std::uint16_t s = r->fa(DRUV_OP_READ_NEXT);
      if (s == st('1', '0')) break;
      if (s != kOk) {
        problems << "READ NEXT afterwards answered " << status_text(s) << "; ";
        break;
      }
      const std::string text = trimmed(r->record());
      records.push_back(text);
      slots[druv_get_be32(&r->at(DRUV_FC_RELATIVE_KEY))] = text;
    }
    if (r->fa(DRUV_OP_CLOSE) != kOk) problems << "CLOSE afterwards failed; ";
    problems << expected.mismatch(slots, records);
    return problems.str();
  }

  ScratchDir dir_;
  FailingByteStream stream_;
};

TEST_P(FailingIo, EveryFaultPointAnswersAStatusAndKeepsWhatWasAcknowledged) {
  std::uint64_t calls = 0, fired = 0;
  ASSERT_EQ(run(0, calls, fired), "") << "without a fault";
  std::uint64_t points = 0;
  for (std::uint64_t from = 1;; ++from) {
    std::uint64_t calls_n = 0;
    const std::string problems = run(from, calls_n, fired);
    EXPECT_EQ(problems, "") << GetParam().fault.name << " from call " << from << " of " << calls;
    if (fired == 0) break;
    ++points;
    ASSERT_LT(from, calls + 2) << "faults keep firing past the calls of a clean run";
  }
  EXPECT_EQ(points, calls);
  std::printf("%s %s: %llu fault points\n", GetParam().organisation.name, GetParam().fault.name,
              static_cast<unsigned long long>(points));
}

std::vector<SweepCase> all_cases() {
  std::vector<SweepCase> cases;
  for (const Organisation& o : kOrganisations) {
    for (const Fault& f : kFaults) cases.push_back({o, f});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweep, FailingIo, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace druv::reliability

namespace druv::reliability {
namespace {

// A shared relative file open I-O whose lock calls fail from now on: the
// first one a WRITE or CLOSE makes is the file semaphore's.
class SemaphoreFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    f_->at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    ASSERT_EQ(f_->fa(DRUV_OP_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f_->fa(DRUV_OP_CLOSE), kOk);
    ASSERT_EQ(f_->fa(DRUV_OP_OPEN_IO), kOk);
    stream_.arm(CallKind::kLock, 1, FaultMode::kFail, kDeviceError);
  }
  std::uint16_t records_held() {
    Fcd r(path_, shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED));
    EXPECT_EQ(r.fa(DRUV_OP_OPEN_INPUT), kOk);
    std::uint16_t n = 0;
    while (r.fa(DRUV_OP_READ_NEXT) == kOk) ++n;
    return n;
  }

  ScratchDir dir_;
  std::string path_ = dir_.file("semaphore.dat");
  std::unique_ptr<Fcd> f_ = std::make_unique<Fcd>(path_, shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED));
  FailingByteStream stream_;
  UseFailingStream installed_{stream_};
};

TEST_F(SemaphoreFailure, AWriteThatCannotTakeTheFileSemaphoreIsRefused) {
  f_->set_key(1);
  EXPECT_EQ(status_text(f_->write(std::string(kMaxLength, 'a'))), "9/33");
  EXPECT_GT(stream_.fired, 0u);
  stream_.disarm();
  ASSERT_EQ(f_->fa(DRUV_OP_CLOSE), kOk);
  EXPECT_EQ(records_held(), 0);
}

TEST_F(SemaphoreFailure, ACloseThatCannotTakeTheFileSemaphoreKeepsTheFileOpen) {
  stream_.disarm();
  f_->set_key(1);
  ASSERT_EQ(f_->write(std::string(kMaxLength, 'a')), kOk);
  stream_.arm(CallKind::kLock, 1, FaultMode::kFail, kDeviceError);
  EXPECT_EQ(status_text(f_->fa(DRUV_OP_CLOSE)), "9/33");
  EXPECT_TRUE(f_->is_open());
  stream_.disarm();
  ASSERT_EQ(f_->fa(DRUV_OP_CLOSE), kOk);
  EXPECT_FALSE(f_->is_open());
  EXPECT_EQ(records_held(), 1);
}

}  // namespace
}  // namespace druv::reliability

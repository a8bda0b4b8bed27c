// Writers that fail or die: what the file holds afterwards.
//
// File-size limit: a child process under RLIMIT_FSIZE (SIGXFSZ ignored, so
// that a write past the limit fails with EFBIG) writes records until a
// WRITE fails.  That WRITE and the next answer 9/007, as for a full disk,
// and the file ends after the last complete record: every record read back
// is one the child wrote, with "00", and unbuffered files keep exactly the
// records acknowledged.
//
// Killed writer: a child writes records with write-through and waits; it is
// killed with SIGKILL.  Every record WRITE acknowledged is in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "corruption/corruption_support.h"
#include "support/child_process.h"

namespace druv::corruption {
namespace {

constexpr rlim_t kSizeLimit = 1000;

struct WriterKind {
  std::string name;
  Shape shape;
  bool buffered = false;         // acknowledged records may still be in the buffer
  std::uint32_t gap = 0;         // relative files: then a WRITE of this record number
  std::size_t file_start = 0;    // bytes before the first record
  std::size_t record_bytes = 0;  // bytes one record takes in the file
};

std::ostream& operator<<(std::ostream& out, const WriterKind& k) { return out << k.name; }

// The i-th record of a kind (record_length bytes, never all spaces).
std::string record_of(const Shape& s, int i) {
  std::string r = "R" + std::to_string(i) + "-";
  r.resize(s.recording_mode == DRUV_RECORDING_FIXED ? s.max_length : 10,
           static_cast<char>('a' + i % 26));
  return r;
}

Shape writer_shape(std::uint8_t org, std::uint8_t mode, std::uint16_t max,
                   std::uint8_t buffer = 0) {
  Shape s;
  s.organization = org;
  s.recording_mode = mode;
  s.max_length = max;
  s.min_length = 1;
  s.data_buffer_code = buffer;
  if (org == DRUV_ORG_RELATIVE) s.access_mode = DRUV_ACCESS_DYNAMIC;
  return s;
}

class InterruptedWrites : public ::testing::TestWithParam<WriterKind> {
 protected:
  // Reads the file back; every record must be the next one written.
  int records_read_back() {
    const Shape& s = GetParam().shape;
    Fcd r(path_, s);
    EXPECT_EQ(status_text(r.fa(DRUV_OP_OPEN_INPUT)), "00");
    int n = 0;
    for (;; ++n) {
      const std::uint16_t got = r.fa(DRUV_OP_READ_NEXT);
      if (got == st('1', '0')) break;
      EXPECT_EQ(status_text(got), "00") << "record " << n;
      if (got != st('0', '0')) break;
      const std::string want = record_of(s, n);
      const std::string line = r.record();
      EXPECT_EQ(line, want.substr(0, line.size())) << "record " << n;
      EXPECT_EQ(line.size(), want.size()) << "record " << n;
    }
    EXPECT_EQ(status_text(r.fa(DRUV_OP_CLOSE)), "00");
    return n;
  }

  ScratchDir dir_;
  std::string path_ = dir_.file("written.dat");
};

TEST_P(InterruptedWrites, WriteAtAFileSizeLimitLeavesOnlyWholeRecords) {
  const WriterKind& k = GetParam();
  const test_support::ChildResult child = test_support::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kSizeLimit, kSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Fcd w(path_, k.shape);
    if (w.fa(DRUV_OP_OPEN_OUTPUT) != st('0', '0')) ::_exit(100);
    int acknowledged = 0;
    std::uint16_t failed = 0;
    while (acknowledged < 1000) {
      if (k.shape.organization == DRUV_ORG_RELATIVE) w.set_key(acknowledged + 1);
      failed = w.write(record_of(k.shape, acknowledged));
      if (failed != st('0', '0')) break;
      ++acknowledged;
    }
    std::uint16_t again = w.write(record_of(k.shape, acknowledged));
    std::uint16_t gap = st('0', '0');
    if (k.gap != 0) {
      w.set_key(k.gap);
      gap = w.write(record_of(k.shape, 0));
    }
    std::uint16_t closed = w.fa(DRUV_OP_CLOSE);
    // A buffered file may fail at CLOSE; the file stays open for a retry.
    if (closed != st('0', '0')) closed = w.fa(DRUV_OP_CLOSE);
    std::printf("%d %s %s %s %s\n", acknowledged, status_text(failed).c_str(),
                status_text(again).c_str(), status_text(gap).c_str(), status_text(closed).c_str());
    std::fflush(stdout);
    ::_exit(0);
  });
  ASSERT_TRUE(child.exited) << "signal " << child.signal << ": " << child.err;
  ASSERT_EQ(child.exit_code, 0) << child.err;
  int acknowledged = 0;
  char failed[8] = {}, again[8] = {}, gap[8] = {}, closed[8] = {};
  ASSERT_EQ(std::sscanf(child.out.c_str(), "%d %7s %7s %7s %7s", &acknowledged, failed, again, gap,
                        closed),
            5)
      << child.out;
  EXPECT_EQ(std::string(failed), "9/7");
  EXPECT_EQ(std::string(again), "9/7");
  if (k.gap != 0) {
    EXPECT_EQ(std::string(gap), "9/7");
  }
  const std::size_t size = read_file(path_).size();
  EXPECT_LE(size, kSizeLimit);
  EXPECT_EQ((size - k.file_start) % k.record_bytes, 0u) << "a part of a record in " << size;
  const int read_back = records_read_back();
  if (k.buffered) {
    EXPECT_LE(read_back, acknowledged);
  } else {
    EXPECT_EQ(std::string(closed), "00");
    EXPECT_GT(acknowledged, 0);
    EXPECT_EQ(read_back, acknowledged);
  }
}

TEST_P(InterruptedWrites, KilledWriterWithWriteThroughKeepsEveryAcknowledgedRecord) {
  const WriterKind& k = GetParam();
  constexpr int kRecords = 23;  // fewer than a buffer holds
  {
    test_support::ChildProcess writer([&](const test_support::ChildChannel& channel) {
      Fcd w(path_, k.shape);
      w.at(DRUV_FC_CONFIG_FLAGS_5D) |= DRUV_CF5D_WRITE_THROUGH;
      if (w.fa(DRUV_OP_OPEN_OUTPUT) != st('0', '0')) return 100;
      for (int i = 0; i < kRecords; ++i) {
        if (k.shape.organization == DRUV_ORG_RELATIVE) w.set_key(i + 1);
        if (w.write(record_of(k.shape, i)) != st('0', '0')) return 101;
      }
      channel.send('w');
      (void)channel.receive();  // killed while waiting here
      return 0;
    });
    ASSERT_TRUE(writer.started());
    ASSERT_EQ(writer.receive(), 'w');
  }  // SIGKILL
  EXPECT_EQ(records_read_back(), kRecords);
}

constexpr std::uint8_t kLine = DRUV_ORG_LINE_SEQUENTIAL;
constexpr std::uint8_t kSeq = DRUV_ORG_RECORD_SEQUENTIAL;
constexpr std::uint8_t kRel = DRUV_ORG_RELATIVE;
constexpr std::uint8_t kFixed = DRUV_RECORDING_FIXED;
constexpr std::uint8_t kVar = DRUV_RECORDING_VARIABLE;

INSTANTIATE_TEST_SUITE_P(
    Kinds, InterruptedWrites,
    ::testing::Values(
        // 24 bytes a record: the limit falls inside the 42nd.
        WriterKind{"SeqFixed", writer_shape(kSeq, kFixed, 24), false, 0, 0, 24},
        WriterKind{"SeqFixedBuffered", writer_shape(kSeq, kFixed, 24, 12), true, 0, 0, 24},
        // 2-byte record header and 10 bytes, after the 128-byte header.
        WriterKind{"SeqVariable", writer_shape(kSeq, kVar, 40), false, 0, 128, 12},
        // Lines of 10 characters and CR LF.
        WriterKind{"LineBuffered", writer_shape(kLine, kVar, 40), true, 0, 0, 12},
        // Slots of 20 bytes and CR LF; then a record far beyond the limit.
        WriterKind{"RelFixed", writer_shape(kRel, kFixed, 20), false, 500, 0, 22},
        WriterKind{"RelFixedBuffered", writer_shape(kRel, kFixed, 20, 12), true, 500, 0, 22},
        // 2-byte record header, 40 bytes, CR LF.
        WriterKind{"RelVariable", writer_shape(kRel, kVar, 40), false, 500, 128, 44}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace druv::corruption

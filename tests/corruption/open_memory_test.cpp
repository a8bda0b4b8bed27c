// A process that opens and closes files for ever stays flat: a loop of
// opens that fail in every way an open can fail (missing file, attribute
// conflict, a header FileControl cannot carry, a damaged header, a name
// that is a directory, a file already open elsewhere, a missing
// compression routine), of opens that succeed and of the operations between
// them gives back everything it takes from the memory manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "corruption/corruption_support.h"
#include "rtbase/memory.h"
#include "support/child_process.h"

namespace druv::corruption {
namespace {

Shape shape_of(std::uint8_t org, std::uint8_t mode, std::uint16_t max, std::uint8_t compression = 0,
               std::uint8_t buffer = 0) {
  Shape s;
  s.organization = org;
  s.recording_mode = mode;
  s.max_length = max;
  s.min_length = 1;
  s.compression = compression;
  s.data_buffer_code = buffer;
  s.access_mode = org == DRUV_ORG_RELATIVE ? DRUV_ACCESS_DYNAMIC : DRUV_ACCESS_SEQUENTIAL;
  return s;
}

class OpenMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("a-directory"));
    for (const Shape& s : kinds_) {
      Fcd w(good(s), s);
      ASSERT_EQ(status_text(w.fa(DRUV_OP_OPEN_OUTPUT)), "00");
      for (std::uint32_t key : {1u, 2u, 5u}) {
        w.set_key(key);
        ASSERT_EQ(status_text(w.write(std::string(s.max_length, 'k'))), "00");
      }
      ASSERT_EQ(status_text(w.fa(DRUV_OP_CLOSE)), "00");
    }
    Bytes damaged = read_file(good(kinds_[1]));
    druv_put_be32(&damaged[0x36], 0x10001);
    write_file(dir_.file("too-long.dat"), damaged);
    damaged[0x24] = 0x11;  // not a header any more
    write_file(dir_.file("no-header.dat"), damaged);
  }

  std::string good(const Shape& s) const {
    return dir_.file("good-" + std::to_string(s.organization) + "-" +
                     std::to_string(s.recording_mode) + "-" + std::to_string(s.compression));
  }

  // One round of failing and succeeding opens and the operations between.
  void round() {
    for (const Shape& s : kinds_) {
      {
        Fcd missing(dir_.file("missing.dat"), s);
        EXPECT_EQ(status_text(missing.fa(DRUV_OP_OPEN_INPUT)), "35");
      }
      {
        Shape other = s;
        other.max_length = static_cast<std::uint16_t>(s.max_length + 7);
        other.recording_mode = DRUV_RECORDING_FIXED;
        Fcd conflict(good(s), other);
        EXPECT_TRUE(documented(conflict.fa(DRUV_OP_OPEN_IO)));
      }
      {
        Fcd directory(dir_.file("a-directory"), s);
        EXPECT_NE(status_text(directory.fa(DRUV_OP_OPEN_INPUT)), "00");
        EXPECT_FALSE(directory.is_open());
      }
      Fcd f(good(s), s);
      f.at(DRUV_FC_CONFIG_FLAGS_5B) |= 0x10;  // joinable: the second open meets the first
      ASSERT_EQ(status_text(f.fa(DRUV_OP_OPEN_IO)), "00");
      {
        Fcd second(good(s), s);
        second.at(DRUV_FC_CONFIG_FLAGS_5B) |= 0x10;
        EXPECT_NE(status_text(second.fa(DRUV_OP_OPEN_IO)), "00");
        EXPECT_FALSE(second.is_open());
      }
      EXPECT_EQ(status_text(f.fa(DRUV_OP_READ_NEXT)), "00");
      EXPECT_EQ(status_text(f.write(std::string(s.max_length, 'r'), DRUV_OP_REWRITE)), "00");
      EXPECT_EQ(status_text(f.fa(DRUV_OP_OPEN_INPUT)), "41");
      EXPECT_EQ(status_text(f.fa(DRUV_OP_CLOSE)), "00");
      Fcd info(good(s), s);
      EXPECT_EQ(status_text(info.special(DRUV_SP_FILE_INFO)),
                s.organization == DRUV_ORG_LINE_SEQUENTIAL ||
                        (s.recording_mode == DRUV_RECORDING_FIXED && s.compression == 0)
                    ? "9/161"
                    : "00");
    }
    const Shape variable = kinds_[1];
    for (const char* name : {"too-long.dat", "no-header.dat"}) {
      Fcd f(dir_.file(name), variable);
      f.at(DRUV_FC_LOCK_FLAGS_19) |= DRUV_LF19_ACCEPT_ATTRIBUTES;
      EXPECT_EQ(status_text(f.fa(DRUV_OP_OPEN_INPUT)), "39") << name;
    }
    {
      Fcd no_routine(dir_.file("no-routine.dat"),
                     shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 30, 2));
      ASSERT_EQ(status_text(no_routine.fa(DRUV_OP_OPEN_OUTPUT)), "00");
      EXPECT_EQ(status_text(no_routine.write("xyz")), "9/173");
      EXPECT_EQ(status_text(no_routine.fa(DRUV_OP_CLOSE)), "00");
    }
  }

  ScratchDir dir_;
  const std::vector<Shape> kinds_ = {
      shape_of(DRUV_ORG_LINE_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 20),
      shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 20),
      shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_FIXED, 20, 0, 12),
      shape_of(DRUV_ORG_RECORD_SEQUENTIAL, DRUV_RECORDING_VARIABLE, 40, 3),
      shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_FIXED, 20, 0, 12),
      shape_of(DRUV_ORG_RELATIVE, DRUV_RECORDING_VARIABLE, 40, 1),
  };
};

TEST_F(OpenMemory, FailingAndSucceedingOpensKeepTheMemoryTotalFlat) {
  for (int i = 0; i < 3; ++i) round();  // work areas reach their sizes
  ASSERT_FALSE(HasFailure());
  const std::uint32_t before = rtcore::memory_in_use();
  for (int i = 0; i < 40; ++i) round();
  EXPECT_EQ(rtcore::memory_in_use(), before);
}

// Opens and writes refused for memory (9/105) at every step where the open
// allocates: the memory limit is set a little above the total in use, more
// each time, until the open succeeds.  A handle record of the byte-stream
// layer that cannot be had is a fatal run-time error (105) that ends the
// process, so the steps run in child processes, a new one going on after
// the step where the last one ended.
TEST_F(OpenMemory, OpensRefusedForMemoryGiveBackWhatTheyTook) {
  constexpr std::uint32_t kStep = 16;
  constexpr std::uint32_t kLargest = 96 * 1024;
  for (const Shape& s : kinds_) {
    for (std::uint8_t mode : {DRUV_OP_OPEN_INPUT, DRUV_OP_OPEN_IO, DRUV_OP_OPEN_OUTPUT}) {
      SCOPED_TRACE(good(s) + " mode " + std::to_string(mode));
      std::uint32_t from = 0;
      bool opened = false;
      for (int children = 0; !opened && children < 16; ++children) {
        const test_support::ChildResult child = test_support::run_in_child([&] {
          round();
          Fcd warm(good(s), s);
          if (warm.fa(mode) != st('0', '0') || warm.fa(DRUV_OP_CLOSE) != st('0', '0')) ::_exit(60);
          const std::uint32_t limit = rtcore::memory_limit();
          const std::uint32_t before = rtcore::memory_in_use();
          for (std::uint32_t extra = from; extra < kLargest; extra += kStep) {
            rtcore::set_memory_limit(before + extra);
            bool open = false;
            std::uint16_t got = 0;
            {
              Fcd f(good(s), s);
              got = f.fa(mode);
              open = f.is_open();
              if (open) {
                (void)f.write(std::string(s.max_length, 'm'));
                if (f.fa(DRUV_OP_CLOSE) != st('0', '0')) ::_exit(61);
              }
            }
            rtcore::set_memory_limit(limit);
            if (!open && got != DRUV_STATUS_9(105)) {
              std::printf("status %s at %u\n", status_text(got).c_str(), extra);
              std::fflush(stdout);
              ::_exit(62);
            }
            if (rtcore::memory_in_use() != before) ::_exit(63);
            std::printf("%u %d\n", extra, open ? 1 : 0);
            std::fflush(stdout);
            if (open) ::_exit(0);
          }
          ::_exit(64);
        });
        ASSERT_TRUE(child.exited || child.signalled)
            << child.exit_code << " " << child.out << " " << child.err;
        // The last step the child finished.
        unsigned done = 0;
        bool progressed = false;
        for (std::size_t at = 0; at < child.out.size();) {
          const std::size_t end = child.out.find('\n', at);
          if (end == std::string::npos) break;
          int succeeded = 0;
          progressed =
              std::sscanf(child.out.c_str() + at, "%u %d", &done, &succeeded) == 2 || progressed;
          at = end + 1;
        }
        if (child.exited && child.exit_code == 0) {
          opened = true;
          break;
        }
        // Only the fatal error of a handle record may end a child early.
        ASSERT_EQ(child.exit_code, 105) << child.out << child.err;
        from = progressed ? done + 2 * kStep : from + kStep;
      }
      EXPECT_TRUE(opened);
    }
  }
}

}  // namespace
}  // namespace druv::corruption

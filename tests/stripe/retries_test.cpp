// The six attempts of reads, writes and closes, through a ByteStream that
// fails the first calls; and failures of the layer's own steps.
#include <gtest/gtest.h>

#include <string>

#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::FaultyStream;
using testing::file_exists;
using testing::LayerTest;
using testing::UseStream;

// Each test starts with an ordinary file of four bytes, "data", open in slot 1. It is made before
// a FaultyStream is installed, so its create and write appear in none of the counters.
class Retries : public LayerTest {
 protected:
  void SetUp() override {
    // The base set-up resets the layer, so it has to run before the file is created.
    LayerTest::SetUp();
    handle_ = create(dir_.path("r.dat"));
    ASSERT_EQ(write(handle_, 0, "data"), 0u);
  }
  // The file is closed before the base class resets the layer. The result is dropped because a
  // test may already have closed the handle.
  void TearDown() override {
    (void)close_file(handle_);
    LayerTest::TearDown();
  }
  StripeHandle handle_;
};

TEST_F(Retries, FiveFailuresAreHiddenTheSixthIsReturned) {
  struct Case {
    int failures;
    int calls;
    std::uint32_t result;
  };
  // Six attempts are the limit. With 5 failures the sixth call succeeds and the caller sees 0;
  // with 9 the layer gives up after 6 calls and returns the stream's status, leaving 3 failures
  // unused.
  const Case cases[] = {{0, 1, 0}, {1, 2, 0}, {5, 6, 0}, {6, 6, 0x39C7}, {9, 6, 0x39C7}};
  for (const Case& c : cases) {
    FaultyStream stream;
    // The stream is declared before the object that installs it, so on leaving the scope the
    // previous stream is put back before this one is destroyed. The later pairs in this loop nest
    // in the same way.
    UseStream use(stream);
    stream.fail_reads = c.failures;
    std::uint32_t status = 1;
    const std::string got = read(handle_, 0, 4, &status);
    EXPECT_EQ(status, c.result) << c.failures;
    EXPECT_EQ(stream.reads, c.calls) << c.failures;
    if (c.result == 0) {
      EXPECT_EQ(got, "data");
    }

    FaultyStream writes;
    UseStream use_writes(writes);
    writes.fail_writes = c.failures;
    // These are the bytes already at offset 2, so the file still reads "data" in the next case
    // whether or not the write got through.
    EXPECT_EQ(write(handle_, 2, "ta"), c.result) << c.failures;
    EXPECT_EQ(writes.writes, c.calls) << c.failures;

    FaultyStream sizes;
    UseStream use_sizes(sizes);
    sizes.fail_sizes = c.failures;
    std::uint64_t end = 0;
    EXPECT_EQ(seek_end(handle_, end).value(), c.result) << c.failures;
    EXPECT_EQ(sizes.sizes, c.calls) << c.failures;
  }
}

TEST_F(Retries, EndOfFileIsRepeatedAsAnyFailure) {
  // The file is 4 bytes long, so a read at offset 4 finds nothing. No failure is injected: the
  // real end-of-file status alone is enough to use up all six attempts.
  FaultyStream stream;
  UseStream use(stream);
  std::uint32_t status = 0;
  (void)read(handle_, 4, 1, &status);
  EXPECT_EQ(status, 0x3130u);
  EXPECT_EQ(stream.reads, 6);
}

TEST_F(Retries, AFailedCloseReportsItsOwnFailure) {
  FaultyStream stream;
  UseStream use(stream);
  stream.fail_closes = 1;
  stream.failure = RunTimeStatus::error(rtfile::bserr::kDiskFull);
  // The byte-stream close releases the handle even when it fails; the
  // repeat finds no such handle, and the close's own failure is returned.
  EXPECT_EQ(close_file(handle_).value(), 0x3907u);
  // Two calls and not six: the repeat gets a different failure from the first, because the handle
  // is already gone, and that ends the attempts.
  EXPECT_EQ(stream.closes, 2);
  std::uint64_t end = 0;
  EXPECT_EQ(seek_end(handle_, end).value(), 0x3902u);  // the slot is free
}

TEST_F(Retries, StripedTransfersAreRepeatedPieceByPiece) {
  const std::string name = dir_.path("ORDERS.DAT");
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  StripeHandle striped = create(name);
  FaultyStream stream;
  UseStream use(stream);
  // Set after the create, so the three failures fall on the first piece of the transfer.
  stream.fail_writes = 3;
  // Stripe 1 is created on the way: its header is the first write after
  // the piece of stripe 0.
  EXPECT_EQ(write(striped, 65530, "ABCDEFGHIJ"), 0u);
  // Three failed calls, then the 6 bytes for stripe 0, the header of stripe 1 and the 4 bytes for
  // stripe 1.
  EXPECT_EQ(stream.writes, 3 + 1 + 1 + 1);
  // The first piece uses up all five failures and succeeds on its sixth attempt. The second piece
  // then needs one more read, a seventh in total, so the limit applies to a piece and not to the
  // whole transfer.
  stream.fail_reads = 5;
  std::uint32_t status = 1;
  EXPECT_EQ(read(striped, 65530, 10, &status), "ABCDEFGHIJ");
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(close_file(striped).value(), 0u);
}

TEST_F(Retries, AStripeWhoseHeaderCannotBeWrittenIsNotLeftBehind) {
  const std::string name = dir_.path("ORDERS.DAT");
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  StripeHandle striped = create(name);
  FaultyStream stream;
  UseStream use(stream);
  // Offset 65536 is the first byte of stripe 1, so nothing goes to stripe 0 and all six failures
  // fall on the attempts to write the new header.
  stream.fail_writes = 6;
  stream.failure = RunTimeStatus::error(rtfile::bserr::kDiskFull);
  EXPECT_EQ(write(striped, 65536, "x"), 0x3907u);
  EXPECT_EQ(stripe_count(striped), 1u);
  EXPECT_FALSE(file_exists(dir_.path("ORDERS01.DAT")));
  EXPECT_EQ(write(striped, 65536, "x"), 0u);  // and comes the next time
  EXPECT_EQ(stripe_count(striped), 2u);
  EXPECT_EQ(close_file(striped).value(), 0u);
}

TEST_F(Retries, ACloseThatFailsStillClosesEveryStripe) {
  const std::string name = dir_.path("ORDERS.DAT");
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  StripeHandle striped = create(name);
  // Offset 131072 lies in stripe 2, which starts at 65536 + 65280 = 130816, so this one byte makes
  // stripes 1 and 2.
  EXPECT_EQ(write(striped, 2 * 65536, "x"), 0u);
  ASSERT_EQ(stripe_count(striped), 3u);
  FaultyStream stream;
  UseStream use(stream);
  stream.fail_closes = 1;
  stream.failure = RunTimeStatus::error(rtfile::bserr::kDiskFull);
  EXPECT_EQ(close_file(striped).value(), 0x3907u);
  EXPECT_EQ(stream.closes, 2 + 1 + 1);  // stripe 0 twice, then stripes 1 and 2
}

TEST_F(Retries, AFailedCreateOfStripeZeroLeavesNoHandle) {
  const std::string name = dir_.path("ORDERS.DAT");
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  FaultyStream stream;
  UseStream use(stream);
  // A single failure is enough to reach the caller, so a create is not repeated as reads, writes
  // and closes are.
  stream.fail_creates = 1;
  stream.failure = RunTimeStatus::error(rtfile::bserr::kPermissionDenied);
  StripeHandle striped;
  std::uint8_t device = 0;
  EXPECT_EQ(create_file(name, 3, 3, device, kOpenOrdinary, striped).value(), 0x3925u);
  const StripeHandle next = create(dir_.path("other.dat"));
  EXPECT_EQ(next.slot(), 2u);  // slot 1 is still the fixture's file
  EXPECT_EQ(close_file(next).value(), 0u);
}

}  // namespace
}  // namespace druv::stripe

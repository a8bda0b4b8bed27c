// Striped files with settings from INI files: stripe files and headers on
// disk, split transfers, 9/047 beyond the last stripe, stripes made by
// writes, the logical size, both name types, STRIPE-n directories, the name
// clash, the section alias, and delete, copy and rename of every stripe.
#include <gtest/gtest.h>

#include <string>

#include "druv/stripe.h"
#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::file_exists;
using testing::LayerTest;
using testing::read_file_contents;
using testing::size_of_file;

constexpr std::uint64_t kStripe0 = 65536;  // MAXSTRIPESIZE 65536
// A later stripe file is also at most 65536 bytes long, but 256 of them are its header. Three
// stripes therefore hold 65536 + 2 * 65280 = 196096 logical bytes, the limit used in the tests
// below.
constexpr std::uint64_t kLater = 65280;    // less the header

class StripedFiles : public LayerTest {
 protected:
  // Section for `name` striping it with size 65536 and `files` stripes.
  std::string section(const std::string& name, int files = 3, const std::string& more = "") {
    // The extra lines come last and must each end in a newline, as they land in the same section,
    // after the settings that every test here shares.
    return "[" + name +
           "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\nMAXSTRIPEFILES=" + std::to_string(files) + "\n" +
           more;
  }
  void init_striped(const std::string& name, int files = 3, const std::string& more = "") {
    // The default section is empty, so the built-in defaults stay in force and striping applies
    // just to the named file. An ASSERT macro returns from the function it is in, so a failure
    // here ends this helper but not the test that called it.
    ASSERT_EQ(init_with("[XFH-DEFAULT]\n" + section(name, files, more)).value(), 0u);
  }
  std::string file(const std::string& name) { return dir_.path(name); }
};

TEST_F(StripedFiles, WithoutAnIniFileEveryFileIsOrdinary) {
  // A missing INI file is no error. The layer starts with its built-in defaults, which have
  // striping off.
  EXPECT_EQ(initialize(file("no-such.ini")).value(), 0u);
  const StripeHandle handle = create(file("ORDERS.DAT"));
  EXPECT_EQ(handle.kind(), FileKind::kOrdinary);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, ASplitTransferLandsInBothStripes) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  EXPECT_EQ(handle.kind(), FileKind::kStriped);
  EXPECT_EQ(stripe_count(handle), 1u);
  // Bytes 65530 to 65535 are the last six of stripe 0, so "ABCDEF" goes there and "GHIJ" opens
  // stripe 1.
  EXPECT_EQ(write(handle, 65530, "ABCDEFGHIJ"), 0u);
  EXPECT_EQ(stripe_count(handle), 2u);
  std::uint32_t status = 1;
  EXPECT_EQ(read(handle, 65530, 10, &status), "ABCDEFGHIJ");
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);

  const std::string zero = read_file_contents(name);
  ASSERT_EQ(zero.size(), 65536u);
  EXPECT_EQ(zero.substr(65530), "ABCDEF");
  const std::string one = read_file_contents(file("ORDERS01.DAT"));
  // 256 bytes of header and the 4 bytes of data after it.
  ASSERT_EQ(one.size(), 260u);
  EXPECT_EQ(one.substr(256), "GHIJ");
}

TEST_F(StripedFiles, TheFirstByteOfAStripeCreatesItWithItsHeader) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  EXPECT_EQ(write(handle, kStripe0, "Z"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  // The header is this text padded with spaces to 256 bytes. It writes the stripe's number with
  // three digits, although the file name uses two.
  std::string expected = "Stripe number 001 of file: " + name;
  expected.resize(256, ' ');
  expected += "Z";
  EXPECT_EQ(read_file_contents(file("ORDERS01.DAT")), expected);
}

TEST_F(StripedFiles, BeyondTheLastStripeIs9047AndNothingMoves) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  // 196096 is the first offset that three stripes cannot hold. The second write starts inside the
  // last stripe but would run to 196100, and it is refused as a whole: the range is checked before
  // a stripe is made or a byte is written, which the unchanged stripe count and the absent files
  // confirm.
  EXPECT_EQ(write(handle, 196096, "x"), 0x392Fu);
  EXPECT_EQ(write(handle, 196090, "0123456789"), 0x392Fu);
  std::uint32_t status = 0;
  (void)read(handle, 196096, 1, &status);
  EXPECT_EQ(status, 0x392Fu);
  EXPECT_EQ(get_record_lock(handle, 196096, 1).value(), 0x392Fu);
  EXPECT_EQ(stripe_count(handle), 1u);
  EXPECT_FALSE(file_exists(file("ORDERS01.DAT")));
  EXPECT_FALSE(file_exists(file("ORDERS02.DAT")));
  // The last bytes of the last stripe are still there to be written.
  EXPECT_EQ(write(handle, 196086, "0123456789"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_EQ(size_of_file(file("ORDERS02.DAT")), 65536);
}

TEST_F(StripedFiles, AWriteFarAheadCreatesEveryStripeOnTheWay) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  // Offset 130821 is 5 bytes into stripe 2. Stripe 1 is passed over without data and holds just
  // its header, yet it must exist, because later opens count the stripes from the files on disk.
  EXPECT_EQ(write(handle, kStripe0 + kLater + 5, "q"), 0u);
  EXPECT_EQ(stripe_count(handle), 3u);
  EXPECT_EQ(size_of_file(file("ORDERS01.DAT")), 256);
  EXPECT_EQ(size_of_file(file("ORDERS02.DAT")), 256 + 6);
  EXPECT_EQ(read_file_contents(file("ORDERS02.DAT")).substr(0, 17), "Stripe number 002");
  // The stripes before the last count as full whatever their length on disk, so the 256-byte
  // stripe 1 still adds 65280, and the result is 65536 + 65280 + 6 = 130822.
  EXPECT_EQ(size(handle), kStripe0 + kLater + 6);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, TheLogicalSizeCountsFullStripesAndTheLastOne) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  StripeHandle handle = create(name);
  EXPECT_EQ(size(handle), 0u);
  EXPECT_EQ(write(handle, 10, "abc"), 0u);
  EXPECT_EQ(size(handle), 13u);
  // The byte is number 99 of stripe 1's data, so the file is 256 + 99 + 1 bytes long. The logical
  // size leaves the header out and comes to 65536 + 100.
  EXPECT_EQ(write(handle, kStripe0 + 99, "e"), 0u);  // stripe 1 is 356 bytes long
  EXPECT_EQ(size_of_file(file("ORDERS01.DAT")), 356);
  EXPECT_EQ(size(handle), kStripe0 + 100);
  EXPECT_EQ(close_file(handle).value(), 0u);

  // At the next open the stripes are counted from the files on disk.
  handle = open(name);
  EXPECT_EQ(stripe_count(handle), 2u);
  EXPECT_EQ(size(handle), kStripe0 + 100);
  std::uint32_t status = 0;
  EXPECT_EQ(read(handle, kStripe0 + 99, 1, &status), "e");
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, ReadsOfBytesNoStripeHoldsAnswerAsAtTheEndOfAFile) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  // Six bytes from 65530 fill stripe 0 to its last byte without needing stripe 1, so the logical
  // end falls exactly on a stripe boundary.
  EXPECT_EQ(write(handle, 65530, "ABCDEF"), 0u);  // stripe 0 full, no stripe 1
  std::uint32_t status = 0;
  (void)read(handle, kStripe0, 4, &status);
  EXPECT_EQ(status, 0x3130u);
  // The read crosses into a stripe that does not exist. The six bytes in stripe 0 are still
  // delivered, and the status is that of a short read, not that of the end of the file.
  EXPECT_EQ(read(handle, 65530, 10, &status).substr(0, 6), "ABCDEF");
  EXPECT_EQ(status, 0x3912u);
  EXPECT_EQ(write(handle, kStripe0, "G"), 0u);  // stripe 1 now holds one byte
  (void)read(handle, 65534, 4, &status);
  // Two bytes come from stripe 0 and one from stripe 1, so 3 of the 4 asked for exist and the read
  // is short again.
  EXPECT_EQ(status, 0x3912u);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, AWriteOfNoBytesEndsTheLogicalFileThere) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle handle = create(name);
  EXPECT_EQ(write(handle, kStripe0 + kLater + 10, "x"), 0u);
  EXPECT_EQ(stripe_count(handle), 3u);
  // The new end lies in stripe 0, so stripes 1 and 2 are removed from the disk and not merely
  // emptied. Had they stayed, the next open would count them and report a far larger size.
  EXPECT_EQ(write(handle, 1000, ""), 0u);
  EXPECT_EQ(size(handle), 1000u);
  EXPECT_EQ(stripe_count(handle), 1u);
  EXPECT_FALSE(file_exists(file("ORDERS01.DAT")));
  EXPECT_FALSE(file_exists(file("ORDERS02.DAT")));
  EXPECT_EQ(write(handle, kStripe0 + 1, "y"), 0u);  // stripes come back as needed
  EXPECT_EQ(size(handle), kStripe0 + 2);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, NameTypeOneNumbersEveryStripe) {
  const std::string name = file("ORDERS.DAT");
  // With this name type stripe 0 is numbered as well, so no file with the plain name exists. The
  // number is appended after the extension instead of going in front of it.
  init_striped(name, 3, "STRIPENAMETYPE=1\n");
  const StripeHandle handle = create(name);
  EXPECT_EQ(write(handle, kStripe0, "1"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_TRUE(file_exists(name + ".00"));
  EXPECT_TRUE(file_exists(name + ".01"));
}

TEST_F(StripedFiles, StripeDirectoriesAndSizesFromStripeTags) {
  const std::string name = file("ORDERS.DAT");
  const std::string d1 = dir_.make_directory("d1");
  const std::string d2 = dir_.make_directory("d2");
  // The size in a STRIPE tag includes the header, so 70000 leaves 69744 bytes of data. There is no
  // tag for stripe 3, which takes both the directory and the size of stripe 2.
  init_striped(name, 4, "STRIPE-1=" + d1 + "\nSTRIPE-2=" + d2 + ",70000\n");
  const StripeHandle handle = create(name);
  // Stripe 1 holds 65280 bytes in d1, stripes 2 and 3 hold 69744 each in d2.
  const std::uint64_t third = kStripe0 + kLater + (70000 - 256);
  // The start of stripe 3: 65536 + 65280 + 69744 = 200560. Another 69744 bytes on, at 270304, the
  // four stripes are full and a write is refused.
  EXPECT_EQ(write(handle, third, "3"), 0u);
  EXPECT_EQ(stripe_count(handle), 4u);
  EXPECT_EQ(size(handle), third + 1);
  EXPECT_EQ(write(handle, third + (70000 - 256), "x"), 0x392Fu);
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_TRUE(file_exists(d1 + "/ORDERS01.DAT"));
  EXPECT_TRUE(file_exists(d2 + "/ORDERS02.DAT"));
  EXPECT_EQ(read_file_contents(d2 + "/ORDERS03.DAT").substr(256), "3");
  EXPECT_FALSE(file_exists(file("ORDERS01.DAT")));

  // Delete finds every stripe in its directory.
  EXPECT_EQ(delete_file(name).value(), 0u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(file_exists(d1 + "/ORDERS01.DAT"));
  EXPECT_FALSE(file_exists(d2 + "/ORDERS02.DAT"));
  EXPECT_FALSE(file_exists(d2 + "/ORDERS03.DAT"));
}

TEST_F(StripedFiles, ANameThatLooksLikeAStripeCannotBeStriped) {
  // Both names end in two digits, as a stripe's name does. With the default of 16 stripe files, 07
  // is a number a stripe could have and 99 is not, so just the first is refused, before its file
  // is created.
  const std::string clash = file("ABCDEF07");
  const std::string fine = file("ABCDEF99");
  ASSERT_EQ(init_with("[" + clash + "]\nSTRIPING=ON\n[" + fine + "]\nSTRIPING=ON\n").value(), 0u);
  StripeHandle handle;
  std::uint8_t device = 0;
  EXPECT_EQ(create_file(clash, 3, 3, device, kOpenOrdinary, handle).value(), 0x39A9u);
  EXPECT_FALSE(file_exists(clash));
  const StripeHandle striped = create(fine);
  EXPECT_EQ(striped.kind(), FileKind::kStriped);
  EXPECT_EQ(close_file(striped).value(), 0u);
}

TEST_F(StripedFiles, InvalidSettingsFailBeforeAnyFileIsTouched) {
  const std::string one_digit = file("A.DAT");
  const std::string bad_value = file("B.DAT");
  // Initialisation succeeds although both sections are unusable. The settings of a file are judged
  // when a routine is called with its name, so the error shows up there.
  ASSERT_EQ(init_with("[" + one_digit + "]\nSTRIPING=ON\nMAXSTRIPEDIGITS=1\n[" + bad_value +
                      "]\nSTRIPING=ONE\n")
                .value(),
            0u);
  for (const std::string& name : {one_digit, bad_value}) {
    // The file exists beforehand with known contents. A create that checked its settings too late
    // would have emptied it, and a delete would have removed it.
    testing::write_file_contents(name, "keep");
    StripeHandle handle;
    std::uint8_t device = 0;
    EXPECT_EQ(create_file(name, 3, 3, device, kOpenOrdinary, handle).value(), 0x39A9u);
    EXPECT_EQ(open_file(name, 3, 3, device, kOpenOrdinary, handle).value(), 0x39A9u);
    EXPECT_EQ(delete_file(name).value(), 0x39A9u);
    EXPECT_EQ(copy_file(name, name + ".copy").value(), 0x39A9u);
    EXPECT_EQ(rename_file(name, name + ".new").value(), 0x39A9u);
    EXPECT_EQ(read_file_contents(name), "keep");
    EXPECT_FALSE(file_exists(name + ".copy"));
  }
}

TEST_F(StripedFiles, LayerDefaultsFromXfhDefault) {
  struct Case {
    const char* text;
    std::uint32_t result;
    StripeSettings defaults;
  };
  // The expected defaults are checked after failures too, as the replacements stay in force. In
  // the third case the size of 100 becomes 65536, and the digits keep 2 because the reading
  // stopped before them. In the fourth, 40 files and 1 digit are both stored, and it is their
  // combination that fails.
  const Case cases[] = {
      {"[XFH-DEFAULT]\nSTRIPING=on\n", 0, StripeSettings{true, 1073741824, 16, 2, 0}},
      {"[XFH-DEFAULT]\nSTRIPING=ONE\n", 0x39A9, StripeSettings{}},
      {"[XFH-DEFAULT]\nMAXSTRIPESIZE=100\nMAXSTRIPEDIGITS=3\n", 0x39A9,
       StripeSettings{false, 65536, 16, 2, 0}},
      {"[XFH-DEFAULT]\nMAXSTRIPEFILES=40\nMAXSTRIPEDIGITS=1\n", 0x39A9,
       StripeSettings{false, 1073741824, 40, 1, 0}},
      {"[XFH-DEFAULT]\nMAXSTRIPEFILES=300\n", 0x39A9, StripeSettings{false, 1073741824, 255, 2, 0}},
      {"[XFH-DEFAULT]\nSTRIPENAMETYPE=1\nMAXSTRIPEDIGITS=4\n", 0,
       StripeSettings{false, 1073741824, 16, 4, 1}},
      {"[OTHER]\nSTRIPING=ON\n", 0, StripeSettings{}},
  };
  for (const Case& c : cases) {
    // Without the reset, values stored by one case could carry over to the next, and the
    // expectations are written from the built-in defaults.
    reset_layer();
    EXPECT_EQ(init_with(c.text).value(), c.result) << c.text;
    EXPECT_EQ(current_defaults(), c.defaults) << c.text;
  }
}

TEST_F(StripedFiles, StripingOnByDefaultStripesEveryFile) {
  ASSERT_EQ(init_with("[XFH-DEFAULT]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  const StripeHandle handle = create(file("any.dat"));
  EXPECT_EQ(handle.kind(), FileKind::kStriped);
  EXPECT_EQ(write(handle, kStripe0, "a"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  // The file has no section of its own, so both striping and the size of 65536 came from the
  // defaults. The stripe's number goes before the extension.
  EXPECT_TRUE(file_exists(file("any01.dat")));
}

TEST_F(StripedFiles, TheSectionAliasNamesTheSectionOfAFile) {
  const std::string name = file("alias.dat");
  ASSERT_EQ(init_with("[STRIPED-ONES]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  // The alias's file name is compared without regard to case.
  std::string upper = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char from a path may have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Both fields carry a word after the name, and the alias must still match, so a name ends at its
  // first space. For the same reason the scratch path must not contain a space.
  std::string file_field = upper + " ignored";
  std::string section_field = "STRIPED-ONES rest";
  file_field.resize(255, ' ');
  section_field.resize(255, ' ');
  EXPECT_EQ(STRIPE_CONFIG_INFO(file_field.c_str(), section_field.c_str()), 0u);
  const StripeHandle handle = create(name);
  EXPECT_EQ(handle.kind(), FileKind::kStriped);
  EXPECT_EQ(close_file(handle).value(), 0u);
  // The alias covers the one file named in it. Another file has neither a section nor an alias and
  // stays ordinary.
  const StripeHandle other = create(file("other.dat"));
  EXPECT_EQ(other.kind(), FileKind::kOrdinary);
  EXPECT_EQ(close_file(other).value(), 0u);
}

TEST_F(StripedFiles, CreateRemovesTheStripesOfAnEarlierFile) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  StripeHandle handle = create(name);
  // Offset 130816 is the first data byte of stripe 2, so the earlier file leaves stripes 1 and 2
  // on disk.
  EXPECT_EQ(write(handle, kStripe0 + kLater, "x"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  ASSERT_TRUE(file_exists(file("ORDERS02.DAT")));
  // Creating over the old file must remove its later stripes as well. If they stayed, they would
  // be found again as part of the new file, and its size would not be 0.
  handle = create(name);
  EXPECT_EQ(stripe_count(handle), 1u);
  EXPECT_FALSE(file_exists(file("ORDERS01.DAT")));
  EXPECT_FALSE(file_exists(file("ORDERS02.DAT")));
  EXPECT_EQ(size(handle), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(StripedFiles, DeleteStopsAtTheFirstMissingStripe) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name, 5);
  // The files are put on disk directly and have no headers, so the delete can go by their names
  // alone.
  testing::write_file_contents(name, "0");
  testing::write_file_contents(file("ORDERS01.DAT"), "1");
  testing::write_file_contents(file("ORDERS03.DAT"), "3");  // stripe 2 is missing
  EXPECT_EQ(delete_file(name).value(), 0u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(file_exists(file("ORDERS01.DAT")));
  EXPECT_TRUE(file_exists(file("ORDERS03.DAT")));
  // Stripe 3 is still there, but with stripe 0 gone the file counts as not found and the search
  // does not go on to later numbers.
  EXPECT_EQ(delete_file(name).value(), 0x390Du);  // stripe 0 decides
}

TEST_F(StripedFiles, CopyAndRenameEveryStripe) {
  const std::string name = file("ORDERS.DAT");
  const std::string d1 = dir_.make_directory("d1");
  init_striped(name, 3, "STRIPE-1=" + d1 + "\n");
  StripeHandle handle = create(name);
  EXPECT_EQ(write(handle, kStripe0, "one"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);

  // The target's stripes go to the directories the source's section gives,
  // the others beside the target's name.
  const std::string other = dir_.make_directory("other");
  EXPECT_EQ(copy_file(name, other + "/COPY.DAT").value(), 0u);
  EXPECT_TRUE(file_exists(other + "/COPY.DAT"));
  EXPECT_TRUE(file_exists(d1 + "/COPY01.DAT"));
  // The stripes are copied byte for byte, header included, so the header in the copy still names
  // the file it was copied from.
  EXPECT_EQ(read_file_contents(d1 + "/COPY01.DAT"), read_file_contents(d1 + "/ORDERS01.DAT"));
  // MOVED.DAT has no section of its own. Its stripe 1 stays in the directory that the source's
  // section gives and changes just its name.
  EXPECT_EQ(rename_file(name, file("MOVED.DAT")).value(), 0u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(file_exists(d1 + "/ORDERS01.DAT"));
  EXPECT_TRUE(file_exists(file("MOVED.DAT")));
  EXPECT_TRUE(file_exists(d1 + "/MOVED01.DAT"));
}

TEST_F(StripedFiles, AStripeMadeThroughAnotherHandleIsFoundNotReplaced) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle a = create(name);
  const StripeHandle b = open(name);
  EXPECT_EQ(write(a, kStripe0 + 5, "from a"), 0u);
  // The stripe count belongs to the handle. Here b still has the count from its open, and it looks
  // for further stripes when a transfer needs one, which is why the read below raises it to 2.
  EXPECT_EQ(stripe_count(b), 1u);
  std::uint32_t status = 1;
  EXPECT_EQ(read(b, kStripe0 + 5, 6, &status), "from a");
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(stripe_count(b), 2u);
  // Offset 131072 is 256 bytes into stripe 2. The next write comes through b, which does not know
  // this stripe yet. If b created it anew, the three bytes from a would be lost; finding it gives
  // "two!".
  EXPECT_EQ(write(a, 2 * kStripe0, "two"), 0u);    // stripe 2, made by a
  EXPECT_EQ(write(b, 2 * kStripe0 + 3, "!"), 0u);  // b finds it, keeps a's bytes
  EXPECT_EQ(read(a, 2 * kStripe0, 4, &status), "two!");
  EXPECT_EQ(size(b), 2 * kStripe0 + 4);
  EXPECT_EQ(close_file(b).value(), 0u);
  EXPECT_EQ(close_file(a).value(), 0u);
}

TEST_F(StripedFiles, LocksAndTheSemaphoreReachTheStripes) {
  const std::string name = file("ORDERS.DAT");
  init_striped(name);
  const StripeHandle a = create(name);
  // Written before b is opened, so that b counts two stripes from the start and the lock calls
  // below need no search for new ones.
  EXPECT_EQ(write(a, kStripe0 + 10, "r"), 0u);
  const StripeHandle b = open(name);
  EXPECT_EQ(stripe_count(b), 2u);
  EXPECT_EQ(get_record_lock(a, kStripe0 + 10, 1).value(), 0u);
  // Both handles belong to the same process, yet a lock held through one shuts out the other, for
  // the get as well as for the test.
  EXPECT_EQ(get_record_lock(b, kStripe0 + 10, 1).value(), 0x3944u);
  EXPECT_EQ(test_record_lock(b, kStripe0 + 10, 1).value(), 0x3944u);
  EXPECT_EQ(test_record_lock(b, 10, 1).value(), 0u);  // stripe 0 is free there
  // Releases the record lock that a holds in stripe 1, not just locks in stripe 0, so b can take
  // the range on the next line.
  EXPECT_EQ(unlock(a).value(), 0u);
  EXPECT_EQ(get_record_lock(b, kStripe0 + 10, 1).value(), 0u);
  EXPECT_EQ(free_record_lock(b, kStripe0 + 10, 1).value(), 0u);
  // A lock beyond the stripes that exist makes the stripe it lies in.
  EXPECT_EQ(get_record_lock(a, kStripe0 + kLater + 1, 1).value(), 0u);
  EXPECT_EQ(stripe_count(a), 3u);
  EXPECT_EQ(set_semaphore(a, 1).value(), 0u);
  EXPECT_EQ(release_semaphore(a, 1).value(), 0u);
  EXPECT_EQ(flush_file(a).value(), 0u);
  EXPECT_EQ(lock_file(a).value(), 0u);
  EXPECT_EQ(unlock_file(a).value(), 0u);
  EXPECT_EQ(close_file(b).value(), 0u);
  EXPECT_EQ(close_file(a).value(), 0u);
}

}  // namespace
}  // namespace druv::stripe

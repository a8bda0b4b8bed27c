// A striped relative file whose second stripe has a damaged stripe header,
// is cut short or is missing: opens, reads, file information and CLOSE
// answer statuses, and reading stops.  The stripe layer is started once for
// this program with an INI file that stripes only the file of this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "corruption/corruption_support.h"
#include "druv/stripe.h"

namespace druv::corruption {
namespace {

// Builds a good two-stripe relative file once, then puts a damaged copy of the second stripe in
// its place again and again and runs the same set of calls on the result. StripeSettings has to
// run first, because the INI section it writes is what makes the stripe layer split the file.
// exercise_striped accepts whatever documented status comes back; it looks for undocumented
// statuses, reads that do not end and a CLOSE that leaves the file open.
constexpr std::uint32_t kStripeSize = 65536;
constexpr std::size_t kStripeHeader = 256;
constexpr std::uint16_t kRecord = 20;  // slots of 22 bytes
// The keys lie around the stripe boundary: counted from offset 0, slot 2979 covers bytes 65516 to
// 65537 and so crosses 65536.
constexpr std::uint32_t kFirstKey = 2970;
constexpr std::uint32_t kLastKey = 3010;

// Built on first use and shared, so the INI section and the test name the same path.
ScratchDir& stripe_dir() {
  static ScratchDir dir;
  return dir;
}
std::string striped_name() { return stripe_dir().file("DATA.DAT"); }
std::string second_stripe() { return stripe_dir().file("DATA01.DAT"); }

// Starts the stripe layer before any file is opened in this program.
class StripeSettings : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string ini = stripe_dir().file("extfh.cfg");
    const std::string text = "[XFH-DEFAULT]\n[" + striped_name() +
                             "]\nSTRIPING=ON\nMAXSTRIPESIZE=" + std::to_string(kStripeSize) +
                             "\nMAXSTRIPEFILES=3\n";
    write_file(ini, Bytes(text.begin(), text.end()));
    (void)BSIO();
    // The name goes over as a 256-byte field padded with spaces; the length is taken from the
    // unpadded path.
    std::string field = ini;
    field.resize(256, ' ');
    const std::uint16_t length = static_cast<std::uint16_t>(ini.size());
    started = STRIPE_INITIALIZE(field.data(), &length);
  }
  // Starts at 1 so that the test fails if SetUp never ran.
  static inline std::uint32_t started = 1;
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kStripeSettings =
    ::testing::AddGlobalTestEnvironment(new StripeSettings);

Shape relative_shape() {
  Shape s;
  s.organization = DRUV_ORG_RELATIVE;
  s.access_mode = DRUV_ACCESS_DYNAMIC;
  s.max_length = kRecord;
  s.min_length = kRecord;
  return s;
}

std::string record_of(std::uint32_t key) {
  std::string r = "REC" + std::to_string(key);
  r.resize(kRecord, '.');
  return r;
}

void exercise_striped(const std::string& what) {
  {
    Fcd info(striped_name(), relative_shape());
    info.at(DRUV_FC_ORGANIZATION) = DRUV_ORG_FROM_HEADER;
    EXPECT_TRUE(documented(info.special(DRUV_SP_FILE_INFO))) << what;
  }
  Fcd f(striped_name(), relative_shape());
  const std::uint16_t opened = f.fa(DRUV_OP_OPEN_IO);
  ASSERT_TRUE(documented(opened)) << what << ": open " << std::hex << opened;
  if (f.is_open()) {
    // Goes one key beyond the written range at both ends, 2969 and 3011.
    for (std::uint32_t key = kFirstKey - 1; key <= kLastKey + 1; ++key) {
      f.set_key(key);
      const std::uint16_t s = f.fa(DRUV_OP_READ_RANDOM);
      EXPECT_TRUE(documented(s)) << what << ": key " << key << " " << std::hex << s;
    }
    f.set_key(kFirstKey);
    (void)f.fa(DRUV_OP_START_NOT_LESS);
    int calls = 0;
    // Running out leaves calls at 201, and a stop on call k leaves it at k, so the check below
    // wants a stop before call 200. An undamaged file needs 42 calls: 41 records and the end.
    while (calls++ < 200) {
      const std::uint16_t s = f.fa(DRUV_OP_READ_NEXT);
      EXPECT_TRUE(documented(s)) << what;
      if (s != st('0', '0') && s != st('0', '2') && s != st('0', '4')) break;
    }
    EXPECT_LT(calls, 200) << what;
    f.set_key(kLastKey);
    EXPECT_TRUE(documented(f.write(record_of(kLastKey), DRUV_OP_REWRITE))) << what;
    f.set_key(kLastKey + 1);
    EXPECT_TRUE(documented(f.write(record_of(kLastKey + 1)))) << what;
  }
  // CLOSE is also called after a failed OPEN and must still answer a documented status.
  const std::uint16_t closed = f.fa(DRUV_OP_CLOSE);
  EXPECT_TRUE(documented(closed)) << what << ": close " << std::hex << closed;
  EXPECT_FALSE(f.is_open()) << what;
}

TEST(StripedFile, DamagedSecondStripeGivesStatuses) {
  ASSERT_EQ(StripeSettings::started, 0u);
  {
    Fcd w(striped_name(), relative_shape());
    ASSERT_EQ(w.fa(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
    for (std::uint32_t key = kFirstKey; key <= kLastKey; ++key) {
      w.set_key(key);
      ASSERT_EQ(w.write(record_of(key)), st('0', '0')) << key;
    }
    ASSERT_EQ(w.fa(DRUV_OP_CLOSE), st('0', '0'));
  }
  const Bytes zero = read_file(striped_name());
  const Bytes one = read_file(second_stripe());
  ASSERT_EQ(zero.size(), kStripeSize);
  ASSERT_GT(one.size(), kStripeHeader);
  ASSERT_EQ(std::string(one.begin(), one.begin() + 14), "Stripe number ");

  std::vector<std::pair<std::string, Bytes>> damages;
  // Flipping all eight bits guarantees that the byte changes, whatever it held.
  for (std::size_t i = 0; i < kStripeHeader; ++i) {
    Bytes b = one;
    b[i] ^= 0xFF;
    damages.push_back({"header byte " + std::to_string(i), b});
  }
  // The cuts run from an empty file to 30 bytes past the header, which is one slot of 22 bytes and
  // 8 bytes of the next.
  for (std::size_t n = 0; n <= kStripeHeader + 30; ++n) {
    damages.push_back({"cut to " + std::to_string(n), Bytes(one.begin(), one.begin() + n)});
  }
  Bytes digits = one;
  // The text checked above is 14 characters long, so the digits begin at index 14.
  std::memcpy(&digits[14], "999", 3);
  damages.push_back({"stripe number 999", digits});
  std::memcpy(&digits[14], "000", 3);
  damages.push_back({"stripe number 000", digits});

  for (const auto& [what, bytes] : damages) {
    // Both stripes are put back each time, since the REWRITE and WRITE of the round before may
    // have changed them.
    write_file(striped_name(), zero);
    write_file(second_stripe(), bytes);
    exercise_striped(what);
    // An ASSERT in the helper leaves only the helper, so the loop has to stop itself.
    if (HasFailure()) return;
  }
  write_file(striped_name(), zero);
  std::filesystem::remove(second_stripe());
  exercise_striped("second stripe missing");
}

}  // namespace
}  // namespace druv::corruption

// Message files: the layout, the search under COBDIR, the store's pins and
// least-recently-used replacement, and the exported message routines.
#include "errors/message_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/environment.h"
#include "druv/errors.h"
#include "errors_test_support.h"
#include "platform/endian.h"
#include "errors/message_file_store.h"

namespace druv::rtcore {
namespace {

using test::build_message_file;
using test::TempDir;
using test::write_file_contents;

// Message images are built from small tables of sets and checked at three levels. find_message
// works on the raw bytes, MessageStore loads files found through a search and keeps them by use
// and by pins, and the CBL_NLS routines do the same through control blocks and COBDIR. These sets
// serve most of the tests: set 1 has a gap at message 2, set 2 is absent and set 3 has one
// message. The routine tests share the process-wide store, so it is emptied before each of them.
const std::vector<test::MessageSet> kSets = {
    std::vector<std::optional<std::string>>{"first", std::nullopt, "%2$s-%1$s", "%s and %s"},
    std::nullopt,
    std::vector<std::optional<std::string>>{"set three"},
};

TEST(MessageFileLayout, FindsMessagesAndRefusesAbsentOnes) {
  auto image = build_message_file(kSets);
  struct Case {
    int set, message;
    std::variant<std::string_view, MessageError> expected;
  };
  // Sets and messages count from 1, so 0 is absent in both. A missing set is reported ahead of a
  // missing message: 2/1 and 4/1 give kSetNotFound, while the gap 1/2 and the number past the end
  // 1/5 give kMessageNotFound.
  const Case cases[] = {
      {1, 1, std::string_view("first")},      {1, 3, std::string_view("%2$s-%1$s")},
      {3, 1, std::string_view("set three")},  {1, 2, MessageError::kMessageNotFound},
      {1, 5, MessageError::kMessageNotFound}, {1, 0, MessageError::kMessageNotFound},
      {2, 1, MessageError::kSetNotFound},     {4, 1, MessageError::kSetNotFound},
      {0, 1, MessageError::kSetNotFound},     {3, 2, MessageError::kMessageNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_message(image, c.set, c.message), c.expected) << c.set << "/" << c.message;
}

TEST(MessageFileLayout, OffsetsOutsideTheImageCountAsAbsent) {
  auto image = build_message_file(kSets);
  // Set 1, message 1: text offset far beyond the end.
  std::size_t index = platform::load_be32(image.data() + 24);
  // The set table starts at byte 24 and its first entry holds the position of set 1's index. In
  // that index, the three bytes after the first one are the text offset of message 1.
  test::put_be(image, index + 1, 0x7FFFF0, 3);
  EXPECT_EQ(find_message(image, 1, 1),
            (std::variant<std::string_view, MessageError>(MessageError::kMessageNotFound)));
  // Set 3's index points past the end.
  test::put_be(image, 24 + 12, 0xFFFFFFF0u, 4);
  EXPECT_EQ(find_message(image, 3, 1),
            (std::variant<std::string_view, MessageError>(MessageError::kMessageNotFound)));
  // A truncated image: the set table itself is cut.
  std::vector<std::uint8_t> cut(image.begin(), image.begin() + 26);
  // Cutting at 26 leaves two of the six bytes of set 1's entry, so the lookup fails at the set and
  // never gets to the message.
  EXPECT_EQ(find_message(cut, 1, 1),
            (std::variant<std::string_view, MessageError>(MessageError::kSetNotFound)));
}

TEST(MessageFileSearch, CandidatesFollowTheSearchOrder) {
  // Every directory is tried for one kind of place before the next kind begins, and the bare name
  // comes first. The slash ending /b/ is not doubled, and the number 120 without a language name
  // gives QVLANG01.
  MessageSearch search{"EXTFH.LNG", "", 120, {"/a", "/b/"}};
  std::vector<std::string> expected = {
      "EXTFH.LNG",
      "/a/QVLANG01.lbr/EXTFH.LNG",
      "/b/QVLANG01.lbr/EXTFH.LNG",
      "/a/QVLANGDF.lbr/EXTFH.LNG",
      "/b/QVLANGDF.lbr/EXTFH.LNG",
      "/a/lang/default/EXTFH.LNG",
      "/b/lang/default/EXTFH.LNG",
  };
  EXPECT_EQ(message_file_candidates(search), expected);
  search.language_name = "FR";
  search.language_number = 7;
  // Entry 0 is the bare name, so entry 1 is the first numbered library. The number is padded to
  // two digits, 7 becoming 07.
  EXPECT_EQ(message_file_candidates(search)[1], "/a/FR07.lbr/EXTFH.LNG");
  // Both colon and semicolon separate directories, empty entries are dropped and a closing slash
  // is removed.
  EXPECT_EQ(split_directory_list("/x::/y;/z"), (std::vector<std::string>{"/x", "/y", "/z"}));
}

class MessageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.release_all(); }

  // Writes the file under lang/default, the last place searched, and returns a search that leads
  // there. Nothing is loaded until the search is passed to the store.
  MessageSearch file(const std::string& name) {
    write_file_contents(dir_.path("lang/default/" + name), build_message_file(kSets));
    return MessageSearch{name, "", 1, {dir_.path()}};
  }

  // Formatting is not requested here, so the tests compare the text as it is stored.
  MessageText get(const MessageSearch& search, int set, int message) {
    MessageRequest request;
    request.set = set;
    request.message = message;
    return store_.get(search, request);
  }

  // Members are destroyed in reverse order, so the store goes before the directory its files came
  // from.
  TempDir dir_;
  MessageStore store_;
};

TEST_F(MessageStoreTest, LoadsFromEachPlaceOfTheSearch) {
  auto image = build_message_file({std::vector<std::optional<std::string>>{"numbered"}});
  write_file_contents(dir_.path("QVLANG01.lbr/A.MSG"), image);
  image = build_message_file({std::vector<std::optional<std::string>>{"default code"}});
  write_file_contents(dir_.path("QVLANGDF.lbr/B.MSG"), image);
  // The first directory does not exist, which must only move the search on to the next one.
  MessageSearch a{"A.MSG", "", 1, {"/nonexistent", dir_.path()}};
  MessageSearch b{"B.MSG", "", 1, {dir_.path()}};
  EXPECT_EQ(get(a, 1, 1), MessageText("numbered"));
  EXPECT_EQ(get(b, 1, 1), MessageText("default code"));
  EXPECT_EQ(get(file("C.MSG"), 3, 1), MessageText("set three"));
  MessageSearch missing{"NONE.MSG", "", 1, {dir_.path()}};
  EXPECT_EQ(get(missing, 1, 1), MessageText(MessageError::kFileNotFound));
}

TEST_F(MessageStoreTest, WrongHeaderOrShortFileIsRefused) {
  auto image = build_message_file(kSets);
  // Byte 19 lies in the 24 bytes ahead of the set table. The sets behind it are intact, so the
  // refusal comes from the header alone.
  image[19] = 3;
  write_file_contents(dir_.path("lang/default/BAD.MSG"), image);
  write_file_contents(dir_.path("lang/default/SHORT.MSG"), {'Q', 'V'});
  MessageSearch bad{"BAD.MSG", "", 1, {dir_.path()}};
  MessageSearch short_file{"SHORT.MSG", "", 1, {dir_.path()}};
  EXPECT_EQ(get(bad, 1, 1), MessageText(MessageError::kNotMessageFile));
  EXPECT_EQ(get(short_file, 1, 1), MessageText(MessageError::kNotMessageFile));
  // A refused file takes no place among the loaded images.
  EXPECT_TRUE(store_.loaded_keys().empty());
}

TEST_F(MessageStoreTest, LeastRecentlyUsedUnpinnedImageIsReplaced) {
  std::vector<MessageSearch> files;
  for (int i = 0; i < 6; ++i) files.push_back(file("F" + std::to_string(i) + ".MSG"));
  // Opening both loads F0 and pins it. The plain reads that follow load F1 to F4 without pinning,
  // which brings the store to five images.
  auto pinned = store_.open(files[0]);
  ASSERT_TRUE(std::holds_alternative<std::uint32_t>(pinned));
  for (int i = 1; i < 5; ++i) ASSERT_EQ(get(files[i], 1, 1), MessageText("first"));
  // Loaded, most recent first: F4 F3 F2 F1 F0.  Using F1 moves it to the front.
  ASSERT_EQ(get(files[1], 1, 1), MessageText("first"));
  EXPECT_EQ(store_.loaded_keys(),
            (std::vector<std::string>{"|F1.MSG", "|F4.MSG", "|F3.MSG", "|F2.MSG", "|F0.MSG"}));
  // A sixth image replaces the least recently used unpinned one (F2); the
  // pinned F0 stays although it is older.
  ASSERT_EQ(get(files[5], 1, 1), MessageText("first"));
  EXPECT_EQ(store_.loaded_keys(),
            (std::vector<std::string>{"|F5.MSG", "|F1.MSG", "|F4.MSG", "|F3.MSG", "|F0.MSG"}));
  EXPECT_EQ(store_.pin_count(files[0]), 1);
}

TEST_F(MessageStoreTest, RuntimeTemplatesAreAddedWithoutReplacing) {
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(get(file("G" + std::to_string(i) + ".MSG"), 1, 1), MessageText("first"));
  MessageRequest request;
  request.set = 1;
  request.message = 1;
  // Five images are already loaded, the number at which a further ordinary read replaces one. With
  // true as the last argument the image is added instead, making six.
  ASSERT_EQ(store_.get(file("rts.msg"), request, true), MessageText("first"));
  EXPECT_EQ(store_.loaded_keys().size(), 6u);
}

TEST_F(MessageStoreTest, HandlesPinUntilTheLastCloseFreesTheImage) {
  MessageSearch search = file("H.MSG");
  // Two opens of one file give two handles on the same image, each holding one pin.
  auto first = std::get<std::uint32_t>(store_.open(search));
  auto second = std::get<std::uint32_t>(store_.open(search));
  EXPECT_NE(first, second);
  EXPECT_EQ(store_.pin_count(search), 2);
  std::string_view inserts[] = {"A", "B"};
  MessageRequest request;
  request.set = 1;
  request.message = 3;
  request.format = true;
  request.inserts = inserts;
  EXPECT_EQ(store_.read(second, request), MessageText("B-A"));
  EXPECT_EQ(store_.close(first), 0);
  EXPECT_EQ(store_.pin_count(search), 1);
  // A closed handle is refused and must not take the other handle's pin, so closing the second one
  // still succeeds.
  EXPECT_EQ(store_.close(first), 404);
  EXPECT_EQ(store_.close(second), 0);
  // The count is -1, not 0, once the last close has dropped the image.
  EXPECT_EQ(store_.pin_count(search), -1);
  EXPECT_EQ(store_.read(second, request), MessageText(MessageError::kBadHandle));
}

// The exported routines, with COBDIR pointing at a temporary directory.
class NlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keys seen in the store tests carry no directory, so an EXTFH.LNG left from an earlier
    // test could answer in place of the file written below.
    message_store().release_all();
    ASSERT_EQ(config::set_variable("COBDIR", dir_.path()), 0);
    write_file_contents(dir_.path("lang/default/EXTFH.LNG"), build_message_file(kSets));
  }
  void TearDown() override { (void)config::set_variable("COBDIR", ""); }

  // Fills the control block in big-endian order and calls the routine. The text length is preset
  // to 0xFFFF and the buffer to '#', so a test can tell what the routine wrote from what it left
  // alone.
  int32_t get_msg(const char* file, int set, int message, int length, int flags,
                  std::vector<const char*> inserts = {}) {
    platform::store_be16(control_.set, static_cast<std::uint16_t>(set));
    platform::store_be16(control_.message, static_cast<std::uint16_t>(message));
    platform::store_be16(control_.buffer_length, static_cast<std::uint16_t>(length));
    platform::store_be16(control_.text_length, 0xFFFF);
    platform::store_be16(control_.flags, static_cast<std::uint16_t>(flags));
    // The insert block is a 2-byte count followed by 4-byte pointers, 10 bytes for two inserts.
    std::vector<unsigned char> block(2 + 4 * inserts.size());
    platform::store_be16(block.data(), static_cast<std::uint16_t>(inserts.size()));
    // The pointers start at byte 2 and are not aligned, hence memcpy. Copying 4 bytes carries a
    // whole pointer only where pointers are 4 bytes wide.
    for (std::size_t i = 0; i < inserts.size(); ++i)
      std::memcpy(block.data() + 2 + 4 * i, &inserts[i], 4);
    std::memset(buffer_, '#', sizeof buffer_);
    return CBL_NLS_GET_MSG(" ", file, "lng", reinterpret_cast<unsigned char*>(&control_), buffer_,
                           block.data());
  }
  int text_length() const { return platform::load_be16(control_.text_length); }

  TempDir dir_;
  druv_msg_control control_{};
  // The length passed to get_msg must not exceed these 64 bytes.
  char buffer_[64];
};

TEST_F(NlsTest, FormatsWithPositionedInserts) {
  EXPECT_EQ(get_msg("extfh", 1, 3, 64, 1, {"A", "B"}), 0);
  EXPECT_STREQ(buffer_, "B-A");
  EXPECT_EQ(text_length(), 3);
  // Without the format flag the text comes back as stored.
  EXPECT_EQ(get_msg("extfh", 1, 3, 64, 0, {"A", "B"}), 0);
  EXPECT_STREQ(buffer_, "%2$s-%1$s");
}

TEST_F(NlsTest, TextIsCutToTheBufferLengthMinusOne) {
  // Of "left and right", five characters and the closing NUL fill the six bytes allowed. The
  // reported length leaves out the NUL, and byte 6 is the first that must stay untouched.
  EXPECT_EQ(get_msg("extfh", 1, 4, 6, 1, {"left", "right"}), 0);
  EXPECT_STREQ(buffer_, "left ");
  EXPECT_EQ(text_length(), 5);
  EXPECT_EQ(buffer_[6], '#');
}

TEST_F(NlsTest, ErrorsOfTheRoutine) {
  // A length of 1 has room for the NUL only, so the call is refused before the buffer is touched.
  EXPECT_EQ(get_msg("extfh", 1, 1, 1, 0), 403);
  EXPECT_EQ(buffer_[0], '#');
  EXPECT_EQ(get_msg("extfh", 1, 9, 64, 0), 402);
  EXPECT_EQ(text_length(), 0);
  EXPECT_EQ(get_msg("extfh", 2, 1, 64, 0), 401);
  EXPECT_EQ(get_msg(" ", 1, 1, 64, 0), 405);
  EXPECT_EQ(get_msg("nofile", 1, 1, 64, 0), 13);
  write_file_contents(dir_.path("lang/default/WRONG.LNG"),
                      {'Q', 'V', ' ', 'm',  'e',  's', 's', 'a',    'g', 'e', ' ', 'f',
                       'i', 'l', 'e', '\r', '\n', ' ', ' ', '\x01', 0,   0,   0,   0});
  EXPECT_EQ(get_msg("wrong", 1, 1, 64, 0), 405);
  write_file_contents(dir_.path("lang/default/PERCENT.LNG"),
                      build_message_file({std::vector<std::optional<std::string>>{"%d %n"}}));
  // The formatter refuses %n outright and %d for a text argument, and the routine reports such a
  // refusal as 406.
  EXPECT_EQ(get_msg("percent", 1, 1, 64, 1, {"A"}), 406);
}

TEST_F(NlsTest, OpenReadCloseByHandle) {
  const char name[] = "EXTFH.LNG";
  unsigned char length = sizeof name - 1;
  unsigned char handle[4];
  // The name as given is looked for in the current directory first, then
  // under COBDIR.
  ASSERT_EQ(CBL_NLS_OPEN_MSG_FILE(name, &length, handle), 0);
  // The flags stay zero from the initialisation of control_, yet the read by handle formats its
  // text, unlike CBL_NLS_GET_MSG without the flag.
  platform::store_be16(control_.set, 1);
  platform::store_be16(control_.message, 4);
  platform::store_be16(control_.buffer_length, 64);
  const char* inserts[] = {"x", "y"};
  unsigned char block[10];
  platform::store_be16(block, 2);
  std::memcpy(block + 2, &inserts[0], 4);
  std::memcpy(block + 6, &inserts[1], 4);
  auto* control = reinterpret_cast<unsigned char*>(&control_);
  EXPECT_EQ(CBL_NLS_READ_MSG(handle, control, buffer_, block), 0);
  EXPECT_STREQ(buffer_, "x and y");
  EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(handle), 0);
  EXPECT_EQ(CBL_NLS_CLOSE_MSG_FILE(handle), 404);
  EXPECT_EQ(CBL_NLS_READ_MSG(handle, control, buffer_, block), 404);
  unsigned char missing_length = 7;
  EXPECT_EQ(CBL_NLS_OPEN_MSG_FILE("NOT.LNG", &missing_length, handle), 13);
}

}  // namespace
}  // namespace druv::rtcore

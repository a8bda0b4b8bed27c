// Update mode: changes recorded by 15, 16, 21 and 25 and written at close
// through the "$$$" work file; the exact text written; new files; and the
// failure statuses (a locked file, a work file that cannot be made, a work
// file that cannot be written, which must leave the original as it was).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "ini_test_support.h"
#include "rtfile/bytestream/routines.h"
#include "support/child_process.h"

namespace druv::config::ini::test {
namespace {

// Opens files for update, records changes and compares the exact bytes found after the close.
// Changes are held with the handle and do not show in reads; only the close brings them into the
// file, through a work file that stands beside it while the handle is open. Untouched lines keep
// their bytes and line ends, whereas changed and new lines are written with CR LF. This text has a
// comment, an indented tag, a blank line between its sections and a last section without one, so
// it shows where new lines are placed. The failure tests check the status, the cleared handle and
// the unchanged original.
constexpr const char* kOriginal =
    "; top\r\n"
    "[A]\r\n"
    "X=1 ; note\r\n"
    "  Y = 2\r\n"
    "Z=3\r\n"
    "\r\n"
    "[B]\r\n"
    "K=v\r\n";

class IniUpdate : public IniTest {
 protected:
  // Opens `name` (in the temporary directory) for update, runs `change`,
  // closes and answers the file's text afterwards.
  template <typename Change>
  std::string update(const std::string& name, Change&& change) {
    Ini ini;
    // EXPECT is used throughout because the fatal ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_EQ(ini.open(dir.path(name), DRUV_INI_OPEN_UPDATE), 0);
    EXPECT_NE(ini.block.handle, 0u);
    change(ini);
    EXPECT_EQ(ini.close(), 0);
    EXPECT_EQ(ini.block.handle, 0u);
    // The work file must be gone as soon as the close has returned.
    EXPECT_FALSE(dir.exists(work_name(name)));
    return dir.read(name);
  }
  static std::string work_name(const std::string& name) {
    // Everything from the last dot is replaced, so "a.ini" gives "a.$$$"; a name without a dot
    // just gets the ending added.
    return name.substr(0, name.rfind('.')) + ".$$$";
  }
};

TEST_F(IniUpdate, NoChangesKeepsTheTextByteForByte) {
  // The tail has no LF and is therefore no line for readers, but an update must still carry it
  // over.
  const std::string text = std::string(kOriginal) + "tail without lf";
  dir.write("a.ini", text);
  EXPECT_EQ(update("a.ini", [](Ini&) {}), text);
}

TEST_F(IniUpdate, SetAddAndRemoveTags) {
  dir.write("a.ini", kOriginal);
  const std::string after = update("a.ini", [](Ini& ini) {
    EXPECT_EQ(ini.set("a", "x", "10"), 0);  // the tag keeps its spelling in the file
    EXPECT_EQ(ini.set("A", "W", "5"), 0);   // new: after the last line of the section
    EXPECT_EQ(ini.set("A", "Z", ""), 0);    // all spaces: removed
    EXPECT_EQ(ini.set("A", "X", "11"), 0);  // set twice: one line
  });
  // The line of X is written anew, so its "; note" is lost, while "  Y = 2" keeps its spacing. W=5
  // goes before the blank line that closes the section, not after it.
  EXPECT_EQ(after, "; top\r\n[A]\r\nX=11\r\n  Y = 2\r\nW=5\r\n\r\n[B]\r\nK=v\r\n");
  Ini ini;
  ASSERT_EQ(ini.open(dir.path("a.ini")), 0);
  std::string value;
  ASSERT_EQ(ini.value("A", "X", value), 0);
  EXPECT_EQ(value, "11");
  EXPECT_EQ(ini.value("A", "Z", value), 1);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniUpdate, NewTagsCanBeChangedAndRemovedAgain) {
  dir.write("a.ini", kOriginal);
  const std::string after = update("a.ini", [](Ini& ini) {
    // Tags that are not yet in the file are also matched in any letter case: the second call
    // changes the value and the first spelling stays. A new tag that is removed again leaves no
    // trace.
    EXPECT_EQ(ini.set("B", "New", "1"), 0);
    EXPECT_EQ(ini.set("B", "NEW", "2"), 0);
    EXPECT_EQ(ini.set("B", "Gone", "x"), 0);
    EXPECT_EQ(ini.set("B", "gone", "   "), 0);
  });
  EXPECT_EQ(after, std::string(kOriginal) + "New=2\r\n");
}

TEST_F(IniUpdate, NewSectionsGoAtTheEnd) {
  dir.write("a.ini", kOriginal);
  const std::string after = update("a.ini", [](Ini& ini) {
    EXPECT_EQ(ini.set("New One", "T", "x y"), 0);
    EXPECT_EQ(ini.section_lines(DRUV_INI_ADD_LINES, "Second", {"line 1", "k=v  "}), 0);
    // Finds the section added two calls earlier, so U joins T there although "Second" was added in
    // between. Each new section is preceded by an empty line.
    EXPECT_EQ(ini.set("new one", "U", "z"), 0);
  });
  EXPECT_EQ(after, std::string(kOriginal) +
                       "\r\n[New One]\r\nT=x y\r\nU=z\r\n\r\n[Second]\r\nline 1\r\nk=v\r\n");
}

TEST_F(IniUpdate, ReplaceAndExtendSections) {
  dir.write("a.ini", kOriginal);
  const std::string after = update("a.ini", [](Ini& ini) {
    EXPECT_EQ(ini.set("A", "X", "9"), 0);  // dropped by the replacement below
    // The given lines take the place of the whole section, including the change to X recorded just
    // before. The empty string in the list is written as an empty line.
    EXPECT_EQ(ini.section_lines(DRUV_INI_REPLACE_LINES, "A", {"P=1", "", "Q=2"}), 0);
    EXPECT_EQ(ini.section_lines(DRUV_INI_ADD_LINES, "B", {"L=3"}), 0);
    EXPECT_EQ(ini.section_lines(DRUV_INI_ADD_LINES, "B", {"M=4"}), 0);
  });
  // An empty line follows the lines of a section that was replaced or extended. The two additions
  // to B are collected, so only one empty line comes after M=4.
  EXPECT_EQ(after, "; top\r\n[A]\r\nP=1\r\n\r\nQ=2\r\n\r\n[B]\r\nK=v\r\nL=3\r\nM=4\r\n\r\n");
}

TEST_F(IniUpdate, SetSeveralTags) {
  dir.write("a.ini", kOriginal);
  const std::string after = update("a.ini", [](Ini& ini) {
    constexpr std::size_t kNameWidth = 4;
    constexpr std::size_t kWidth = 6;
    std::string names, values;
    // Builds one table entry: a 2-byte length in the machine's byte order, then the text padded
    // with spaces to the fixed width. A name entry is thus 2 + 4 bytes and a value entry 2 + 6.
    // The width must equal the tag_length or text_length set below, or later entries would be read
    // from the wrong place.
    auto add = [](std::string& list, const std::string& text, std::size_t width) {
      const auto length = static_cast<std::uint16_t>(text.size());
      list.append(reinterpret_cast<const char*>(&length), 2);
      std::string field = text;
      field.resize(width, ' ');
      list += field;
    };
    add(names, "K", kNameWidth);
    add(values, "new", kWidth);
    add(names, "J", kNameWidth);
    // The length of 3 includes the two spaces, yet the file gets "J=j" because trailing spaces are
    // dropped.
    add(values, "j  ", kWidth);
    std::string section = "B";
    ini.set_section(section);
    ini.block.entries = 2;
    ini.block.tag_length = kNameWidth;
    ini.block.text_length = kWidth;
    EXPECT_EQ(ini.call(DRUV_INI_SET_VALUES, section.data(), names.data(), values.data()), 0);
  });
  EXPECT_EQ(after, "; top\r\n[A]\r\nX=1 ; note\r\n  Y = 2\r\nZ=3\r\n\r\n[B]\r\nK=new\r\nJ=j\r\n");
}

TEST_F(IniUpdate, TextAfterTheLastLineStaysAtTheEnd) {
  // The 0x1A ends the file for readers. A new section has to go before it, since behind it the
  // section would never be read.
  dir.write("a.ini", "[A]\nX=1\n\x1a junk\n");
  const std::string after = update("a.ini", [](Ini& ini) { EXPECT_EQ(ini.set("C", "N", "1"), 0); });
  EXPECT_EQ(after, "[A]\nX=1\n\r\n[C]\r\nN=1\r\n\x1a junk\n");
}

TEST_F(IniUpdate, MissingFileIsCreated) {
  const std::string after =
      update("new.ini", [](Ini& ini) { EXPECT_EQ(ini.set("S", "T", "v"), 0); });
  // A file that starts out empty gets no empty line before its first section.
  EXPECT_EQ(after, "[S]\r\nT=v\r\n");
}

TEST_F(IniUpdate, ReadOnlyFilesBeforeTheUpdateFileStayAsTheyWere) {
  const std::string other = "[A]\nX=other\n";
  dir.write("other.ini", other);
  dir.write("a.ini", kOriginal);
  Ini ini;
  // The last name in the list is the file to be updated; those before it are only read.
  ASSERT_EQ(ini.open({dir.path("other.ini"), dir.path("a.ini")}, DRUV_INI_OPEN_UPDATE), 0);
  std::string value;
  ASSERT_EQ(ini.value("A", "X", value), 0);
  EXPECT_EQ(value, "other");
  EXPECT_EQ(ini.set("A", "X", "2"), 0);  // applies to the last file
  EXPECT_EQ(ini.value("A", "X", value), 0);
  EXPECT_EQ(value, "other");  // reads show the files as loaded
  ASSERT_EQ(ini.close(), 0);
  EXPECT_EQ(dir.read("other.ini"), other);
  EXPECT_EQ(dir.read("a.ini"), "; top\r\n[A]\r\nX=2\r\n  Y = 2\r\nZ=3\r\n\r\n[B]\r\nK=v\r\n");
}

TEST_F(IniUpdate, ChangesThroughAReadHandleAreNeverWritten) {
  dir.write("a.ini", kOriginal);
  Ini ini;
  ASSERT_EQ(ini.open(dir.path("a.ini")), 0);
  // The change is accepted with status 0 even though the handle was opened for reading, so the
  // status does not tell the caller that the close will discard it.
  EXPECT_EQ(ini.set("A", "X", "2"), 0);
  EXPECT_EQ(ini.section_lines(DRUV_INI_REPLACE_LINES, "B", {"gone"}), 0);
  ASSERT_EQ(ini.close(), 0);
  EXPECT_EQ(dir.read("a.ini"), kOriginal);
  EXPECT_FALSE(dir.exists("a.$$$"));
}

TEST_F(IniUpdate, LockedFileGivesFourWhenAnotherFileLoadedElseOne) {
  dir.write("other.ini", "[A]\nX=1\n");
  const std::string path = dir.write("a.ini", kOriginal);
  rtfile::FileHandle holder = 0;
  std::uint8_t device = 0;
  // Holds the file open through the file layer, so that the update below finds it locked.
  ASSERT_TRUE(rtfile::open_file(rtfile::FileName(path), 3, 0, device, holder).ok());
  Ini ini;
  // Status 4 tells that another file had loaded and only the update file failed. Alone, the same
  // lock gives 1, as if nothing had been found. No handle remains in either case.
  EXPECT_EQ(ini.open({dir.path("other.ini"), path}, DRUV_INI_OPEN_UPDATE), 4);
  EXPECT_EQ(ini.block.handle, 0u);
  EXPECT_EQ(ini.open(path, DRUV_INI_OPEN_UPDATE), 1);
  EXPECT_EQ(ini.block.handle, 0u);
  EXPECT_TRUE(rtfile::close_file(holder).ok());
  EXPECT_EQ(dir.read("a.ini"), kOriginal);
  // Free again: the update works.
  EXPECT_EQ(ini.open({dir.path("other.ini"), path}, DRUV_INI_OPEN_UPDATE), 0);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniUpdate, UpdateFileIsHeldExclusively) {
  const std::string path = dir.write("a.ini", kOriginal);
  Ini ini;
  ASSERT_EQ(ini.open(path, DRUV_INI_OPEN_UPDATE), 0);
  rtfile::FileHandle other = 0;
  std::uint8_t device = 0;
  // The lock shows at the level of the file layer too, as its own error number.
  EXPECT_EQ(rtfile::open_file(rtfile::FileName(path), 1, 3, device, other).error_number(),
            rtfile::bserr::kFileLocked);
  Ini second;
  EXPECT_EQ(second.open(path), 1);  // a reader is skipped silently
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniUpdate, WorkFileThatCannotBeMadeRefusesTheUpdate) {
  dir.write("a.ini", kOriginal);
  std::filesystem::create_directories(dir.path("a.$$$"));  // in the work file's place
  Ini ini;
  // The work file is made during the open, so this failure is reported before any change can be
  // recorded.
  EXPECT_EQ(ini.open(dir.path("a.ini"), DRUV_INI_OPEN_UPDATE), 1);
  EXPECT_EQ(ini.block.handle, 0u);
  EXPECT_EQ(dir.read("a.ini"), kOriginal);
}

// The work file cannot be written in full (a file-size limit in a child):
// close answers 3, the original stays as it was and the incomplete work
// file is removed.
TEST_F(IniUpdate, WorkFileWriteFailureKeepsTheOriginal) {
  std::string original = "[A]\n";
  // The file comes to 5094 bytes, about five times the size limit set below, so the work file
  // cannot be completed.
  for (int i = 0; i < 400; ++i) original += "Tag" + std::to_string(i) + "=value\n";
  dir.write("big.ini", original);
  // The limit and the ignored signal apply to a whole process, so they are set in a child to spare
  // the tests that follow.
  const test_support::ChildResult child = test_support::run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit normally ends the process with SIGXFSZ. As that signal is ignored
    // first, the write fails with an error instead, which the close can report.
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Ini ini;
    // Codes 100 and 101 tell a failed preparation from the status of the close, which becomes the
    // exit code itself. _exit leaves without running the exit handlers copied from the parent.
    if (ini.open(dir.path("big.ini"), DRUV_INI_OPEN_UPDATE) != 0) ::_exit(100);
    if (ini.set("A", "Tag5", "changed") != 0) ::_exit(101);
    ::_exit(ini.close());
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 3);
  EXPECT_EQ(dir.read("big.ini"), original);
  EXPECT_FALSE(dir.exists("big.$$$"));
}

}  // namespace
}  // namespace druv::config::ini::test

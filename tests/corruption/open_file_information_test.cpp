// File information (00 06) asked on an open FileControl of a file whose
// header carries a stray format code: the open file keeps its own format,
// so its later calls, CLOSE among them, still reach the file's handler.
#include <gtest/gtest.h>

#include "corruption/corruption_support.h"

namespace druv::corruption {
namespace {

TEST(OpenFileInformation, AStrayHeaderFormatLeavesTheOpenFileItsOwn) {
  ScratchDir dir;
  const std::string path = dir.file("formats.dat");
  Shape shape;
  shape.recording_mode = DRUV_RECORDING_VARIABLE;
  shape.min_length = 1;
  // Btrieve, mainframe print, work file, outside ESDS handler, an unknown one.
  for (std::uint8_t format : {5, 6, 11, 14, 15, 200}) {
    SCOPED_TRACE(static_cast<int>(format));
    {
      Fcd w(path, shape);
      ASSERT_EQ(w.fa(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
      ASSERT_EQ(w.write("FIRST"), st('0', '0'));
      ASSERT_EQ(w.write("SECOND"), st('0', '0'));
      ASSERT_EQ(w.fa(DRUV_OP_CLOSE), st('0', '0'));
    }
    Bytes b = read_file(path);
    b[0x2B] = format;
    write_file(path, b);

    Fcd f(path, shape);
    ASSERT_EQ(f.fa(DRUV_OP_OPEN_INPUT), st('0', '0'));
    ASSERT_EQ(f.fa(DRUV_OP_READ_NEXT), st('0', '0'));
    ASSERT_EQ(f.special(DRUV_SP_FILE_INFO), st('0', '0'));
    EXPECT_EQ(f.at(DRUV_FC_FILE_FORMAT), 0);
    EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), st('1', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_CLOSE), st('0', '0'));
    EXPECT_FALSE(f.is_open());

    // On a closed FileControl the header's format is reported as it stands.
    Fcd info(path, shape);
    ASSERT_EQ(info.special(DRUV_SP_FILE_INFO), st('0', '0'));
    EXPECT_EQ(info.at(DRUV_FC_FILE_FORMAT), format);
  }
}

}  // namespace
}  // namespace druv::corruption

// An OPTIONAL indexed file that is not there, opened for input: the open
// answers "05" and stands, reads in order are at the end, reads by key and
// START find nothing, CLOSE closes it, and no file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "idx/op_test_support.h"

namespace druv::testing {
namespace {

TEST(IndexedOptionalFile, AMissingOptionalFileOpensForInputAndReadsNothing) {
  RelScratchDir dir;
  const std::string data = dir.file("absent.dat");
  const std::string index = dir.file("absent.idx");
  for (const std::uint8_t format : {3, 8}) {
    IndexedFcd f(data, index, format, 20, {{0, 4, 0}});
    f.byte(DRUV_FC_LOCK_FLAGS_19) |= DRUV_LF19_OPTIONAL;
    ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "05") << int{format};
    EXPECT_LT(f.byte(DRUV_FC_OPEN_MODE), DRUV_OPEN_CLOSED) << "the open stands";
    EXPECT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
    EXPECT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "10");
    f.put("K001");
    EXPECT_EQ(f.op(DRUV_OP_READ_RANDOM), "23");
    EXPECT_EQ(f.op(DRUV_OP_START_EQUAL), "23");
    EXPECT_EQ(f.op(DRUV_OP_CLOSE), "00");
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_FALSE(std::filesystem::exists(index));
  }
}

}  // namespace
}  // namespace druv::testing

// The library's own exported routines are found by name.
#include <gtest/gtest.h>

#include <cstring>

#include "druv/compress.h"
#include "druv/config.h"
#include "druv/files.h"
#include "druv/rtcore.h"
#include "callname/callname.h"

namespace druv::rtcore {
namespace {

// Looks up a sample of the library's exported routines by name and compares the result with the
// address the linker gives the same routine, so a table entry bound to the wrong function shows
// up.
TEST(LibraryEntries, ExportedRoutinesResolveToThemselves) {
  struct Case {
    const char* name;
    void* address;
  };
  // Several names differ in case from the routine they stand for, such as cbldc003 for CBLDC003,
  // so the look-up has to fold them to succeed.
  const Case cases[] = {
      {"CBL_ALLOC_MEM", reinterpret_cast<void*>(&CBL_ALLOC_MEM)},
      {"CBL_THREAD_PROG_LOCK", reinterpret_cast<void*>(&CBL_THREAD_PROG_LOCK)},
      {"qV_getrtsconf", reinterpret_cast<void*>(&qV_getrtsconf)},
      {"QV_GETLOCKMODE", reinterpret_cast<void*>(&qV_GETLOCKMODE)},
      {"cbldc003", reinterpret_cast<void*>(&CBLDC003)},
      {"CBL_DATA_COMPRESS_001", reinterpret_cast<void*>(&CBL_DATA_COMPRESS_001)},
      {"CBL_SPLIT_FILENAME", reinterpret_cast<void*>(&CBL_SPLIT_FILENAME)},
      {"CBL_OPEN_VFILE", reinterpret_cast<void*>(&CBL_OPEN_VFILE)},
      {"CBL_READ_FILE", reinterpret_cast<void*>(&CBL_READ_FILE)},
      {"CBL_UNLFILE", reinterpret_cast<void*>(&CBL_UNLFILE)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_entry(c.name, std::strlen(c.name)), c.address) << c.name;
  }
}

}  // namespace
}  // namespace druv::rtcore

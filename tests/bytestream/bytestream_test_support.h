// Helpers of the byte-stream tests, from the shared test support: a scratch
// directory removed afterwards, whole files on disk, and a child process that
// talks to the test over two pipes for lock and deny-mode conflicts between
// processes.
#pragma once

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace druv::testing {

using test_support::ChildChannel;
using test_support::ChildProcess;
using test_support::read_file_contents;
using test_support::size_of_file;
using test_support::TempDir;
using test_support::write_file_contents;

}  // namespace druv::testing

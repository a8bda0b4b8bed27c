/*
 * Checks that a forked child sees its own process id, not one remembered from the parent.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace druv::platform {
namespace {

TEST(ProcessId, IsTakenAgainInAForkedChild) {
  const ProcessId parent = current_process_id();
  ASSERT_EQ(parent, static_cast<ProcessId>(getpid()));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit skips the exit handlers and buffered output inherited from the parent; the exit code
    // carries the result.
    _exit(current_process_id() == static_cast<ProcessId>(getpid()) && current_process_id() != parent
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(current_process_id(), parent);
}

}  // namespace
}  // namespace druv::platform

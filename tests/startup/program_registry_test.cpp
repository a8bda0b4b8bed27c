// Program registration on the first call, the program scope, the
// exit-procedure mark of programs, and the run-unit end of programs.
#include "startup/program_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "startup/exit_procs.h"
#include "rtbase/memory.h"
#include "startup/startup.h"

namespace druv::rtcore {
namespace {

// Two bytes longer than the six that the image declares, so that a fill running too far would
// overwrite the last two x characters.
std::array<char, 8> g_storage;
int g_initial_value_calls = 0;

void initial_values(void* storage) {
  ++g_initial_value_calls;
  std::memcpy(storage, "AB", 2);
}

TEST(ProgramRegistry, FirstCallFillsWorkingStorageAndRegistersOnce) {
  // Static because registration puts the descriptor on the registered list, and the test does not
  // take it off again before it returns.
  static ProgramDescriptor program{"REGONCE"};
  g_storage.fill('x');
  g_initial_value_calls = 0;
  // The fill comes first and the initial values second: eight x become six blanks and two x, then
  // AB goes over the first two blanks. In the other order the blanks would wipe AB.
  const ProgramImage image{g_storage.data(), 6, ' ', initial_values};
  EXPECT_FALSE(program_registered(program));
  EXPECT_EQ(std::memcmp(program.registration.tag, "CRDB", 4), 0);
  {
    ProgramCall call(program, image);
    EXPECT_EQ(current_program_descriptor(), &program);
    EXPECT_TRUE(program_registered(program));
    EXPECT_TRUE(on_registered_list(program));
    ASSERT_NE(program.registration.instance, nullptr);
    EXPECT_EQ(program.registration.instance->working_storage, g_storage.data());
    EXPECT_EQ(std::string(g_storage.data(), 8), "AB    xx");
    g_storage[3] = 'Z';  // the program's own change of its storage
  }
  EXPECT_EQ(current_program_descriptor(), nullptr);
  {
    // The Z written during the first call must survive, which shows that neither the fill nor
    // initial_values ran again.
    ProgramCall again(program, image);  // no second fill
    EXPECT_EQ(std::string(g_storage.data(), 8), "AB Z  xx");
  }
  EXPECT_EQ(g_initial_value_calls, 1);
}

std::array<char, 4> g_shared_storage;
std::atomic<int> g_shared_initial_calls{0};

void shared_initial_values(void* storage) {
  ++g_shared_initial_calls;
  static_cast<char*>(storage)[0] = 'I';
}

TEST(ProgramRegistry, FirstCallsOnSeveralThreadsRegisterTheProgramOnce) {
  static ProgramDescriptor program{"RACE"};
  g_shared_storage.fill('x');
  const ProgramImage image{g_shared_storage.data(), 4, ' ', shared_initial_values};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // The threads spin on the flag until all eight exist, so that their first calls come as close
  // together as possible.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      ProgramCall call(program, image);
      // Each call writes its mark; a late second fill would wipe earlier ones.
      g_shared_storage[1] = 'W';
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_shared_initial_calls.load(), 1);
  EXPECT_EQ(std::string(g_shared_storage.data(), 4), "IW  ");
  EXPECT_TRUE(on_registered_list(program));
}

ProgramDescriptor g_outer{"OUTER"};
ProgramDescriptor g_inner{"INNER"};

// The return value is read while the scope is still open, so the caller gets the inner program
// although the outer one is current again by then.
ProgramDescriptor* inner_entry() {
  DRUV_PROGRAM_SCOPE(g_inner);
  return current_program_descriptor();
}

TEST(ProgramRegistry, TheScopeNestsAndPutsThePreviousProgramBack) {
  {
    DRUV_PROGRAM_SCOPE(g_outer);
    EXPECT_EQ(current_program_descriptor(), &g_outer);
    EXPECT_EQ(inner_entry(), &g_inner);
    EXPECT_EQ(current_program_descriptor(), &g_outer);
  }
  EXPECT_EQ(current_program_descriptor(), nullptr);
  EXPECT_TRUE(program_registered(g_inner));
}

TEST(ProgramRegistryDeathTest, ABadStateWordIsError198WithTheProgramsName) {
  static ProgramDescriptor program{"BADSTATE"};
  // The two ends of the refused range and one bit between them.
  for (unsigned bit : {3u, 8u, 13u}) {
    program.registration.state.store(static_cast<std::uint16_t>(1u << bit));
    // The failing scope runs in a child process, so this process carries on with its descriptor
    // still unregistered for the next bit.
    EXPECT_EXIT({ DRUV_PROGRAM_SCOPE(program); }, ::testing::ExitedWithCode(198),
                "198.*BADSTATE|BADSTATE.*198")
        << "bit " << bit;
  }
  // Bits outside 3-13 do not stop the registration.
  program.registration.state.store(static_cast<std::uint16_t>(1u << 14));
  { DRUV_PROGRAM_SCOPE(program); }
  EXPECT_TRUE(program_registered(program));
}

// The shut-down that follows the error needs memory again: an exit
// procedure that runs first of all gives it back.
void restore_memory_limit() { set_memory_limit(kDefaultMemoryLimit); }

// The exit procedure has to be posted before the limit drops, because posting may need memory
// itself. A failed set-up aborts, which cannot be mistaken for the expected exit code 105.
void starve_memory_until_shut_down() {
  druv_exit_procedure first = restore_memory_limit;
  const unsigned char top_priority[4] = {0, 0, 1, 0};
  if (cobpostexitproc(top_priority, &first) != 0) std::abort();
  set_memory_limit(1);
}

TEST(ProgramRegistryDeathTest, NoMemoryForTheInstanceRecordIsError105) {
  static ProgramDescriptor program{"NOMEMORY"};
  // Registering another program and taking the lock of the one under test both happen while memory
  // is still available, so that the failure falls on the instance record.
  static ProgramDescriptor warm{"WARM"};
  EXPECT_EXIT(
      {
        { DRUV_PROGRAM_SCOPE(warm); }  // the first registration's own work done
        (void)program_lock(program);
        starve_memory_until_shut_down();
        DRUV_PROGRAM_SCOPE(program);
      },
      ::testing::ExitedWithCode(105), "105.*NOMEMORY|NOMEMORY.*105");
}

void mark_proc() {}
void other_mark_proc() {}

// The block holds the procedure as raw bytes, so the pointer is copied in with memcpy. The value
// initialisation leaves the remaining fields zero.
druv_exit_proc_block block_for(ExitProcedure p, std::uint8_t priority) {
  druv_exit_proc_block block{};
  std::memcpy(block.procedure, &p, sizeof p);
  block.priority = priority;
  return block;
}

// Takes both arguments by value and passes the addresses of these copies, so the caller's block
// stays as it was. In these tests code 3 installs a procedure and code 1 removes it.
std::int32_t exit_proc(unsigned char code, druv_exit_proc_block block) {
  return CBL_EXIT_PROC(&code, reinterpret_cast<unsigned char*>(&block));
}

bool exit_marked(const ProgramDescriptor& program) {
  return (program.registration.state.load() & kProgramExitMark) != 0;
}

TEST(ProgramRegistry, ExitProceduresAt200To209MarkTheCurrentProgram) {
  static ProgramDescriptor first{"MARKONE"};
  static ProgramDescriptor second{"MARKTWO"};
  struct Case {
    std::uint8_t priority;
    bool marks;
  };
  // 199 and 210 lie just outside the marking range, 200 and 209 are its ends. Each turn removes
  // the procedure again, so the next one starts with the bit clear.
  for (const Case& c : {Case{199, false}, Case{200, true}, Case{209, true}, Case{210, false}}) {
    {
      DRUV_PROGRAM_SCOPE(first);
      ASSERT_EQ(exit_proc(3, block_for(mark_proc, c.priority)), 0);
    }
    EXPECT_EQ(exit_marked(first), c.marks) << int{c.priority};
    ASSERT_EQ(exit_proc(1, block_for(mark_proc, 0)), 0);
    EXPECT_FALSE(exit_marked(first)) << int{c.priority};
  }
  // Without a current program nothing is marked.
  ASSERT_EQ(exit_proc(3, block_for(mark_proc, 205)), 0);
  ASSERT_EQ(exit_proc(1, block_for(mark_proc, 0)), 0);
  // The removal gives the bit back to the program whose installation set it,
  // whichever program is current then; a program that had the bit already
  // keeps it.
  {
    DRUV_PROGRAM_SCOPE(first);
    ASSERT_EQ(exit_proc(3, block_for(mark_proc, 209)), 0);
    ASSERT_EQ(exit_proc(3, block_for(other_mark_proc, 201)), 0);  // bit already set
  }
  {
    DRUV_PROGRAM_SCOPE(second);
    // other_mark_proc found the bit already set by mark_proc, so its removal changes nothing.
    // Removing mark_proc clears the bit of first, although second is the current program.
    ASSERT_EQ(exit_proc(1, block_for(other_mark_proc, 0)), 0);
    EXPECT_TRUE(exit_marked(first));
    EXPECT_FALSE(exit_marked(second));
    ASSERT_EQ(exit_proc(1, block_for(mark_proc, 0)), 0);
    EXPECT_FALSE(exit_marked(first));
  }
}

// --- Run-unit end, in a child.

void say(const char* what) {
  std::fputs(what, stderr);
  std::fflush(stderr);
}
void notified(ProgramDescriptor& program) {
  say("[");
  say(program.name);
  say("]");
}
// Shares priority 10 with earlier_proc but is installed after it, and is expected to run before
// it.
void early_proc() { say("[10b]"); }
void earlier_proc() { say("[10a]"); }
void late_proc() { say("[150]"); }
void marked_proc() { say("[209]"); }

// Installing at 209 marks M, while P stays unmarked. P is therefore notified after the priority 10
// procedures and before 150, and M only after its own procedure at 209 has run. The pattern is
// anchored at both ends, so any other output on stderr fails the test.
TEST(ProgramRunUnitDeathTest, ExitProceduresAndNotificationsRunInTheirOrder) {
  EXPECT_EXIT(
      {
        static ProgramDescriptor plain{"P"};
        static ProgramDescriptor closer{"M"};
        plain.registration.on_run_unit_end = notified;
        closer.registration.on_run_unit_end = notified;
        { DRUV_PROGRAM_SCOPE(plain); }
        {
          DRUV_PROGRAM_SCOPE(closer);
          if (exit_proc(3, block_for(marked_proc, 209)) != 0) std::abort();
        }
        if (exit_proc(3, block_for(earlier_proc, 10)) != 0) std::abort();
        if (exit_proc(3, block_for(late_proc, 150)) != 0) std::abort();
        if (exit_proc(3, block_for(early_proc, 10)) != 0) std::abort();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[10b\\]\\[10a\\]\\[P\\]\\[150\\]\\[209\\]\\[M\\]$");
}

}  // namespace
}  // namespace druv::rtcore

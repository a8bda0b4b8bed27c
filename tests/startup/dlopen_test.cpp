// The product library loaded on its own: its constructor brings the
// run-time up (the lists are published through _qVdllinfo) and unloading it
// runs the exit procedures.  Runs in a child, with the library from the
// build directory named by DRUV_TEST_BINARY_DIR.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "druv/runtime.h"

namespace {

std::string library_path() {
  const char* dir = std::getenv("DRUV_TEST_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/libdruv.so";
}

void said_at_unload() {
  std::fputs("[unloaded]", stderr);
  std::fflush(stderr);
}

template <typename T>
T symbol(void* handle, const char* name) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    std::fprintf(stderr, "no %s\n", name);
    std::_Exit(3);
  }
  return reinterpret_cast<T>(address);
}

std::size_t count(void* const* word) {
  auto* list = static_cast<void* const*>(*word);
  std::size_t n = 0;
  while (list[n] != nullptr) ++n;
  return n;
}

void load_check_and_unload() {
  void* handle = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    std::_Exit(2);
  }
  auto* info = symbol<const druv_dll_info*>(handle, "_qVdllinfo");
  if (info->version != 0x01000000u || info->marker_record[1] != -1) std::_Exit(4);
  if (*info->init_list_word == nullptr || *info->exit_list_word == nullptr) std::_Exit(5);
  std::fprintf(stderr, "[init %s][exit %s]", count(info->init_list_word) > 5 ? "many" : "few",
               count(info->exit_list_word) > 5 ? "many" : "few");
  auto exit_proc =
      symbol<int32_t (*)(const unsigned char*, unsigned char*)>(handle, "CBL_EXIT_PROC");
  druv_exit_proc_block block{};
  druv_exit_procedure procedure = said_at_unload;
  std::memcpy(block.procedure, &procedure, sizeof procedure);
  const unsigned char install = 0;
  if (exit_proc(&install, reinterpret_cast<unsigned char*>(&block)) != 0) std::_Exit(6);
  auto os_info = symbol<int32_t (*)(unsigned char*)>(handle, "CBL_GET_OS_INFO");
  unsigned char os_block[15] = {0, 15};
  if (os_info(os_block) != 0 || os_block[2] != 131) std::_Exit(7);
  dlclose(handle);
  std::fputs("[closed]", stderr);
  std::_Exit(0);
}

TEST(LibraryLoadDeathTest, ConstructorPublishesTheListsAndUnloadRunsExitProcedures) {
  EXPECT_EXIT(load_check_and_unload(), ::testing::ExitedWithCode(0),
              "^\\[init many\\]\\[exit many\\]\\[unloaded\\]\\[closed\\]$");
}

}  // namespace

namespace {

// A thread that used the library, still running when the library is
// unloaded, must be able to end afterwards: no per-thread clean-up of the
// unloaded library may run.
void thread_outlives_unload() {
  void* handle = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::_Exit(2);
  auto prog_lock = symbol<int32_t (*)()>(handle, "CBL_THREAD_PROG_LOCK");
  auto alloc_mem = symbol<int32_t (*)(void**, const unsigned char*, const unsigned char*)>(
      handle, "CBL_ALLOC_MEM");
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::_Exit(3);
  struct Worker {
    decltype(prog_lock) lock;
    decltype(alloc_mem) alloc;
    int wait_fd;
  } worker{prog_lock, alloc_mem, pipe_ends[0]};
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* w = static_cast<Worker*>(arg);
    w->lock();  // gives the thread a run-time identity
    void* block = nullptr;
    const unsigned char size[4] = {0, 0, 0, 16};
    const unsigned char flags[4] = {0, 0, 0, 8};  // owned by this thread
    w->alloc(&block, size, flags);
    char byte;
    if (read(w->wait_fd, &byte, 1) != 1) return nullptr;
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, body, &worker) != 0) std::_Exit(4);
  usleep(100000);
  dlclose(handle);
  if (write(pipe_ends[1], "x", 1) != 1) std::_Exit(5);
  pthread_join(thread, nullptr);
  std::fputs("[joined]", stderr);
  std::_Exit(0);
}

TEST(LibraryLoadDeathTest, ThreadEndingAfterUnloadRunsNoCodeOfTheLibrary) {
  EXPECT_EXIT(thread_outlives_unload(), ::testing::ExitedWithCode(0), "\\[joined\\]$");
}

}  // namespace

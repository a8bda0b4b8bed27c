// COBOL programs on druv and on GnuCOBOL's own file handling: the workloads
// of bench/cobol/ (100,000 records written, read at random and rewritten,
// scanned with READ NEXT and deleted at random) compiled once with
// -fcallfh=DRUV_GNUCOBOL and once without, each run three times in a fresh
// directory; the table gives the best wall and processor time (user +
// system, the measure on a shared machine) and the ratio GnuCOBOL / druv
// (above 1: druv is faster).  Built only where GnuCOBOL is installed.
//
//   gnucobol_bench [directory]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr int kRefused = 4;  // the program's exit status when OPEN failed

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
  int exit_status = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// One run of `program` in `directory` (emptied first).
Timing run_once(const std::string& program, const fs::path& directory) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Timing t;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    t.exit_status = 127;
    return t;
  }
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  t.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return t;
}

Timing best_of_runs(const std::string& program, const fs::path& directory) {
  Timing best;
  for (int i = 0; i < kRuns; ++i) {
    const Timing t = run_once(program, directory);
    if (t.exit_status != 0) return t;
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
  return best;
}

void print_row(const char* workload, const char* handler, const Timing& t) {
  std::printf("%-10s %-22s %9.2f %9.2f\n", workload, handler, t.wall, t.cpu);
}

void compare(const char* workload, const std::string& on_druv, const std::string& native,
             const fs::path& directory) {
  const Timing druv = best_of_runs(on_druv, directory / "druv");
  if (druv.exit_status == kRefused) {
    std::printf("%-10s druv: not supported by the library yet (OPEN refused)\n", workload);
    return;
  }
  const Timing gnucobol = best_of_runs(native, directory / "gnucobol");
  if (druv.exit_status != 0 || gnucobol.exit_status != 0) {
    std::printf("%-10s failed: exit status %d on druv, %d on GnuCOBOL\n", workload,
                druv.exit_status, gnucobol.exit_status);
    return;
  }
  print_row(workload, "druv", druv);
  print_row(workload, "GnuCOBOL file handling", gnucobol);
  std::printf("%-10s %-22s %9.2f %9.2f\n", workload, "ratio GnuCOBOL / druv",
              gnucobol.wall / druv.wall, gnucobol.cpu / druv.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "druv-gnucobol-bench";
  std::printf("COBOL programs, 100,000 records: write, random read + rewrite, scan, random delete\n");
  std::printf("(best of %d runs, seconds; processor time = user + system)\n\n", kRuns);
  std::printf("%-10s %-22s %9s %9s\n", "workload", "handler", "wall", "processor");
  compare("relative", DRUV_BENCH_RELATIVE_DRUV, DRUV_BENCH_RELATIVE_GNUCOBOL, base / "relative");
  compare("indexed", DRUV_BENCH_INDEXED_DRUV, DRUV_BENCH_INDEXED_GNUCOBOL, base / "indexed");
  fs::remove_all(base);
  return 0;
}

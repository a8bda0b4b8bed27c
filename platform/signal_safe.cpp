// Async-signal-safe output and queries over raw system calls.  The snapshot
// is written at start-up and read afterwards without locks.
#include "platform/signal_safe.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace druv::platform {

namespace {

FaultTimeSnapshot snapshot;

std::size_t copy_text(char* out, std::size_t capacity, const char* text, std::size_t length) {
  if (capacity == 0) return 0;
  // One place is kept for the NUL: with capacity 8 and length 10, 7 characters are copied and 7 is
  // returned.
  if (length >= capacity) length = capacity - 1;
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
  out[length] = '\0';
  return length;
}

// Leaves `p` on the first character that is not a lower-case hex digit, so the caller can check
// the separator. For "1f-" the value goes 1, then 1 * 16 + 15 = 31, and `p` stops at the "-".
std::uintptr_t parse_hex(const char*& p, const char* end) {
  std::uintptr_t value = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapLine {
  std::uintptr_t start = 0, end = 0;
  const char* path = nullptr;
  std::size_t path_length = 0;
};

bool parse_map_line(const char* line, std::size_t length, MapLine& out) {
  const char* p = line;
  const char* end = line + length;
  out.start = parse_hex(p, end);
  if (p >= end || *p != '-') return false;
  ++p;
  out.end = parse_hex(p, end);
  // Each round skips blanks and then one word. The path is not read as a word but taken as the
  // whole rest of the line, because it may itself contain blanks.
  for (int field = 0; field < 4; ++field) {  // perms offset dev inode
    while (p < end && *p == ' ') ++p;
    while (p < end && *p != ' ') ++p;
  }
  while (p < end && *p == ' ') ++p;
  // Points into the caller's line buffer without a NUL, so it is valid only during the visit. An
  // anonymous mapping gives length 0.
  out.path = p;
  out.path_length = static_cast<std::size_t>(end - p);
  return true;
}

// Calls visit(line, length) for each line of a file, reading in chunks;
// longer lines are cut.  Stops when visit returns true.
template <typename Visit>
void for_each_line(const char* path, Visit visit) {
  int fd = open_for_reading(path);
  if (fd < 0) return;
  char chunk[1024];
  char line[512];
  std::size_t used = 0;
  long got;
  bool done = false;
  while (!done && (got = read_some(fd, chunk, sizeof chunk)) > 0) {
    for (long i = 0; i < got && !done; ++i) {
      if (chunk[i] == '\n') {
        done = visit(line, used);
        used = 0;
      } else if (used < sizeof line) {
        // `line` and `used` outlive a chunk, so a line split between two reads is joined here.
        line[used++] = chunk[i];
      }
    }
  }
  // The last line may lack its newline and would otherwise never be visited.
  if (!done && used > 0) visit(line, used);
  close_descriptor(fd);
}

bool same_path(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  return a_length == b_length && std::memcmp(a, b, a_length) == 0;
}

}  // namespace

int create_private_file(const char* path) {
  struct stat info;
  // lstat looks at the name itself, so a symbolic link is removed rather than the file it points
  // to.
  if (lstat(path, &info) == 0 && !S_ISDIR(info.st_mode)) unlink(path);
  int fd;
  do {
    // With O_EXCL the open fails if the name has come back since the unlink, instead of writing
    // into someone else's file.
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_for_reading(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool write_all(int descriptor, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(descriptor, text, length);
    if (n < 0 && errno == EINTR) continue;
    // A short write is no failure: the loop goes on with the remainder, and only an error other
    // than EINTR, or no progress, ends it.
    if (n <= 0) return false;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

long read_some(int descriptor, char* buffer, std::size_t capacity) {
  ssize_t n;
  do {
    n = read(descriptor, buffer, capacity);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void close_descriptor(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}

void executable_path(char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  // readlink writes no NUL, so one byte is held back and the terminator goes at the returned
  // count. On failure that index is 0 and the path is empty.
  ssize_t n = readlink("/proc/self/exe", buffer, capacity - 1);
  buffer[n > 0 ? n : 0] = '\0';
}

bool module_of_address(std::uintptr_t address, char* path, std::size_t capacity,
                       std::uintptr_t& base) {
  char previous[512];
  std::size_t previous_length = 0;
  std::uintptr_t previous_base = 0;
  bool found = false;
  for_each_line("/proc/self/maps", [&](const char* line, std::size_t length) {
    MapLine map;
    if (!parse_map_line(line, length, map)) return false;
    if (!same_path(map.path, map.path_length, previous, previous_length)) {
      previous_length = copy_text(previous, sizeof previous, map.path, map.path_length);
      previous_base = map.start;
    }
    if (address < map.start || address >= map.end) return false;
    // An address in an unnamed mapping ends the search with false and leaves `path` and `base`
    // untouched.
    found = map.path_length > 0;
    if (found) {
      copy_text(path, capacity, map.path, map.path_length);
      base = previous_base;
    }
    return true;
  });
  return found;
}

bool system_name(SystemName& name) {
  struct utsname info;
  if (uname(&info) != 0) return false;
  copy_text(name.system, sizeof name.system, info.sysname, std::strlen(info.sysname));
  copy_text(name.release, sizeof name.release, info.release, std::strlen(info.release));
  copy_text(name.version, sizeof name.version, info.version, std::strlen(info.version));
  copy_text(name.machine, sizeof name.machine, info.machine, std::strlen(info.machine));
  return true;
}

std::uint64_t available_memory_kb() {
  std::uint64_t kb = 0;
  constexpr char kKey[] = "MemAvailable:";
  for_each_line("/proc/meminfo", [&](const char* line, std::size_t length) {
    // sizeof counts the NUL of the key, hence the 1 taken off for both the length check and the
    // comparison.
    if (length < sizeof kKey - 1 || std::memcmp(line, kKey, sizeof kKey - 1) != 0) return false;
    // Blanks before the number are passed over while `kb` is still 0, and the first non-digit
    // after it stops the loop. "MemAvailable:   2048 kB" gives 2, 20, 204, 2048.
    for (std::size_t i = sizeof kKey - 1; i < length; ++i) {
      if (line[i] >= '0' && line[i] <= '9')
        kb = kb * 10 + static_cast<std::uint64_t>(line[i] - '0');
      else if (kb != 0)
        break;
    }
    return true;
  });
  return kb;
}

std::int64_t wall_clock_seconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec);
}

// Must run in ordinary context before a handler reads the snapshot. Where a query fails, the time
// offset and date order keep the values they had.
void take_fault_time_snapshot() {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) snapshot.utc_offset_seconds = local.tm_gmtoff;
  // The empty name selects the locale from the environment. A separate locale object is used, so
  // the locale of the process does not change.
  if (locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
    const char* format = nl_langinfo_l(D_FMT, user);
    const char* day = std::strstr(format, "%d");
    const char* year = std::strpbrk(format, "yY");
    // For "%d/%m/%y" the day is at 0, the month at 3 and the year letter at 7, so the result is
    // true. For "%m/%d/%y" the month at 0 precedes the day at 3, so it is false. A format without
    // "%m" gives false too.
    snapshot.day_first =
        day != nullptr && (year == nullptr || day < year) && std::strstr(format, "%m") > day;
    // `format` belongs to this locale object, so it can be freed only after the searches above.
    freelocale(user);
  }
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  snapshot.processor_count = count > 0 ? static_cast<int>(count) : 1;
}

const FaultTimeSnapshot& fault_time_snapshot() { return snapshot; }

}  // namespace druv::platform

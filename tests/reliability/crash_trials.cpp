// Crash trials: a child process writes records through QVFH and is killed
// with SIGKILL at a random moment; the file is then opened again and every
// record whose request had answered "00" before the kill must be there with
// its contents, and nothing else may be (but the one request that was in
// flight, which may or may not have happened).
//
//   druv_crash_trials [--trials N] [--seed S] [--dir DIR]
//
// The child tells the parent over a pipe what it is about to do and when a
// request answered "00" (one small write per message, so a kill never splits
// one).  The kinds of file tried in turn:
//   relative-exclusive   random WRITE, REWRITE, DELETE by number, exclusive open
//   relative-shared      the same, shared open with manual record locks
//   sequential-fixed     WRITE at the end (OPEN EXTEND), write-through
//   sequential-variable  the same with variable-length records
//   line-sequential      the same for a line sequential file, write-through
// The program uses the public headers and the shared library only.  Exit code
// 0 when no trial lost or changed a record and every reopen succeeded.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace {

constexpr std::uint32_t kRecordLength = 40;
constexpr std::uint32_t kSlots = 200;

enum class Kind { kRelativeExclusive, kRelativeShared, kSequentialFixed, kSequentialVariable, kLine };
constexpr Kind kKinds[] = {Kind::kRelativeExclusive, Kind::kRelativeShared, Kind::kSequentialFixed,
                           Kind::kSequentialVariable, Kind::kLine};

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kRelativeExclusive: return "relative-exclusive";
    case Kind::kRelativeShared: return "relative-shared";
    case Kind::kSequentialFixed: return "sequential-fixed";
    case Kind::kSequentialVariable: return "sequential-variable";
    case Kind::kLine: return "line-sequential";
  }
  return "?";
}

bool is_relative(Kind kind) { return kind == Kind::kRelativeExclusive || kind == Kind::kRelativeShared; }

// One open file: its FileControl, record area and name.
class File {
 public:
  File(const std::string& name, Kind kind) : name_(name) {
    fcd_[DRUV_FC_FILE_STATUS] = '0';
    fcd_[DRUV_FC_FILE_STATUS + 1] = '0';
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_CONFIG_FLAGS_5D] = DRUV_CF5D_WRITE_THROUGH;
    switch (kind) {
      case Kind::kRelativeExclusive:
      case Kind::kRelativeShared:
        fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
        fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
        fcd_[DRUV_FC_LOCK_FLAGS_18] =
            kind == Kind::kRelativeShared ? DRUV_LF18_MANUAL_LOCK : DRUV_LF18_EXCLUSIVE;
        break;
      case Kind::kSequentialFixed:
      case Kind::kSequentialVariable:
        fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_RECORD_SEQUENTIAL;
        break;
      case Kind::kLine:
        fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_LINE_SEQUENTIAL;
        break;
    }
    const bool variable = kind == Kind::kSequentialVariable || kind == Kind::kLine;
    fcd_[DRUV_FC_RECORDING_MODE] = variable ? DRUV_RECORDING_VARIABLE : DRUV_RECORDING_FIXED;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], variable ? 1 : kRecordLength);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], name_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_);
  }
  ~File() {
    if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) request(DRUV_OP_CLOSE);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The two status characters of the request.
  std::string request(std::uint8_t operation) {
    unsigned char code[2] = {DRUV_OP_FAMILY_STANDARD, operation};
    QVFH(code, fcd_);
    return status();
  }
  std::string status() const {
    return {static_cast<char>(fcd_[DRUV_FC_FILE_STATUS]),
            static_cast<char>(fcd_[DRUV_FC_FILE_STATUS + 1])};
  }
  void set_key(std::uint32_t key) { druv_put_be32(&fcd_[DRUV_FC_RELATIVE_KEY], key); }
  std::uint32_t key() const { return druv_get_be32(&fcd_[DRUV_FC_RELATIVE_KEY]); }
  void set_record(const std::string& text) {
    std::memset(area_, ' ', sizeof area_);
    std::memcpy(area_, text.data(), text.size());
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(text.size()));
  }
  void set_record_length(std::uint32_t length) {
    druv_put_be16(&fcd_[DRUV_FC_RECORD_LENGTH], static_cast<std::uint16_t>(length));
  }
  std::string record() const {
    std::uint32_t length = druv_get_be16(&fcd_[DRUV_FC_RECORD_LENGTH]);
    if (length > kRecordLength) length = kRecordLength;
    return {reinterpret_cast<const char*>(area_), length};
  }

 private:
  std::string name_;
  unsigned char fcd_[DRUV_FC_SIZE] = {};
  unsigned char area_[kRecordLength] = {};
};

// --- the messages of the child ---------------------------------------------

// "B op key text\n" before a request, "D\n" when it answered "00", "R\n" once
// the file is open.  Texts have no spaces or newlines.
void say(int fd, const std::string& message) {
  const char* p = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) std::_Exit(3);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string record_text(std::mt19937& random, std::uint32_t key, std::uint32_t serial, bool variable) {
  std::string text = "k" + std::to_string(key) + "-s" + std::to_string(serial) + "-";
  const std::uint32_t length = variable ? 12 + random() % (kRecordLength - 12) : kRecordLength;
  while (text.size() < length) text += static_cast<char>('a' + random() % 26);
  return text.substr(0, length);
}

[[noreturn]] void run_child(Kind kind, const std::string& name, int fd, std::uint32_t seed) {
  std::mt19937 random(seed);
  File file(name, kind);
  const bool variable = kind == Kind::kSequentialVariable || kind == Kind::kLine;
  if (file.request(is_relative(kind) ? DRUV_OP_OPEN_IO : DRUV_OP_OPEN_EXTEND) != "00") std::_Exit(4);
  say(fd, "R\n");
  std::vector<bool> present(kSlots + 1, false);
  for (std::uint32_t serial = 1;; ++serial) {
    if (!is_relative(kind)) {
      const std::string text = record_text(random, serial, serial, variable);
      say(fd, "B W " + std::to_string(serial) + " " + text + "\n");
      file.set_record(text);
      if (file.request(DRUV_OP_WRITE) != "00") std::_Exit(5);
      say(fd, "D\n");
      continue;
    }
    const std::uint32_t key = 1 + random() % kSlots;
    const std::string text = record_text(random, key, serial, false);
    char op = present[key] ? (random() % 3 == 0 ? 'X' : 'U') : 'W';
    say(fd, std::string("B ") + op + " " + std::to_string(key) + " " + (op == 'X' ? "-" : text) + "\n");
    file.set_key(key);
    file.set_record(text);
    const std::uint8_t code = op == 'W' ? DRUV_OP_WRITE : op == 'U' ? DRUV_OP_REWRITE : DRUV_OP_DELETE;
    if (file.request(code) != "00") std::_Exit(6);
    present[key] = op != 'X';
    say(fd, "D\n");
  }
}

// --- the parent ------------------------------------------------------------

struct Pending {
  char op = 0;
  std::uint32_t key = 0;
  std::string text;
};

// What the messages say: the acknowledged state of every record, and the
// request in flight at the kill.
struct Model {
  bool ready = false;
  std::map<std::uint32_t, std::string> records;  // key (or serial) -> text
  std::optional<Pending> in_flight;
  std::uint32_t acknowledged = 0;

  void apply(const Pending& p) {
    if (p.op == 'X') {
      records.erase(p.key);
    } else {
      records[p.key] = p.text;
    }
  }
  void read(const std::string& messages) {
    std::size_t start = 0;
    while (start < messages.size()) {
      const std::size_t end = messages.find('\n', start);
      if (end == std::string::npos) break;  // cut: never sent whole
      const std::string line = messages.substr(start, end - start);
      start = end + 1;
      if (line == "R") {
        ready = true;
      } else if (line == "D" && in_flight) {
        apply(*in_flight);
        in_flight.reset();
        ++acknowledged;
      } else if (line.size() > 2 && line[0] == 'B') {
        char op = 0;
        unsigned key = 0;
        char text[kRecordLength + 8] = {};
        if (std::sscanf(line.c_str(), "B %c %u %47s", &op, &key, text) == 3) {
          in_flight = Pending{op, key, text};
        }
      }
    }
  }
};

struct Totals {
  int trials = 0;
  int failed_opens = 0;
  int lost = 0;
  int wrong = 0;
  std::uint64_t acknowledged = 0;
};

// Reads the file back and compares it with the model; the request in
// flight may have happened or not.
void verify(Kind kind, const std::string& name, const Model& model, Totals& totals, int trial) {
  File file(name, kind);
  const std::string opened = file.request(DRUV_OP_OPEN_INPUT);
  if (opened != "00" && opened != "05") {
    ++totals.failed_opens;
    std::printf("trial %d (%s): OPEN INPUT answered %s\n", trial, kind_name(kind), opened.c_str());
    return;
  }
  std::map<std::uint32_t, std::string> found;
  std::uint32_t serial = 0;
  for (;;) {
    file.set_record_length(kRecordLength);
    const std::string status = file.request(DRUV_OP_READ_NEXT);
    if (status != "00") break;
    const std::uint32_t key = is_relative(kind) ? file.key() : ++serial;
    std::string text = file.record();
    if (kind == Kind::kSequentialFixed || is_relative(kind)) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    found[key] = text;
  }
  std::map<std::uint32_t, std::string> expected = model.records;
  std::map<std::uint32_t, std::string> expected_if_done = expected;
  if (model.in_flight) {
    Model done;
    done.records = expected;
    done.apply(*model.in_flight);
    expected_if_done = done.records;
  }
  auto trimmed = [&](std::map<std::uint32_t, std::string> m) {
    if (kind == Kind::kSequentialFixed || is_relative(kind)) {
      for (auto& [k, v] : m) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
      }
    }
    return m;
  };
  expected = trimmed(expected);
  expected_if_done = trimmed(expected_if_done);
  if (found == expected || found == expected_if_done) return;
  for (const auto& [key, text] : expected) {
    auto it = found.find(key);
    const bool in_flight_key = model.in_flight && model.in_flight->key == key;
    if (it == found.end()) {
      if (!in_flight_key) {
        ++totals.lost;
        std::printf("trial %d (%s): record %u lost\n", trial, kind_name(kind), key);
      }
    } else if (it->second != text && !(in_flight_key && expected_if_done[key] == it->second)) {
      ++totals.wrong;
      std::printf("trial %d (%s): record %u reads \"%s\", written \"%s\"\n", trial, kind_name(kind),
                  key, it->second.c_str(), text.c_str());
    }
  }
  for (const auto& [key, text] : found) {
    const bool in_flight_key = model.in_flight && model.in_flight->key == key;
    if (!expected.count(key) && !in_flight_key) {
      ++totals.wrong;
      std::printf("trial %d (%s): record %u \"%s\" was never acknowledged\n", trial, kind_name(kind),
                  key, text.c_str());
    }
  }
}

std::string read_all(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

// Waits until the child said it is ready (or ended), gathering its messages.
bool wait_ready(int fd, std::string& messages) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (messages.find("R\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    messages.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void run_trial(int trial, std::uint32_t seed, const std::string& dir, Totals& totals) {
  const Kind kind = kKinds[trial % std::size(kKinds)];
  const std::string name = dir + "/trial" + std::to_string(trial) + ".dat";
  ::unlink(name.c_str());
  {
    File create(name, kind);  // an empty file for the child to open
    if (create.request(DRUV_OP_OPEN_OUTPUT) != "00") {
      ++totals.failed_opens;
      std::printf("trial %d (%s): OPEN OUTPUT failed\n", trial, kind_name(kind));
      return;
    }
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(2);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string fd_text = std::to_string(pipe_fds[1]);
    const std::string seed_text = std::to_string(seed);
    const std::string kind_text = std::to_string(static_cast<int>(kind));
    ::execl("/proc/self/exe", "druv_crash_trials", "--child", kind_text.c_str(), name.c_str(),
            fd_text.c_str(), seed_text.c_str(), static_cast<char*>(nullptr));
    std::_Exit(7);
  }
  ::close(pipe_fds[1]);
  std::string messages;
  const bool ready = wait_ready(pipe_fds[0], messages);
  std::mt19937 random(seed);
  if (ready) std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  messages += read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  Model model;
  model.read(messages);
  ++totals.trials;
  if (!model.ready) {
    ++totals.failed_opens;
    std::printf("trial %d (%s): the writer could not open the file (exit %d)\n", trial,
                kind_name(kind), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return;
  }
  if (WIFEXITED(status)) {
    std::printf("trial %d (%s): the writer stopped by itself with exit code %d\n", trial,
                kind_name(kind), WEXITSTATUS(status));
    ++totals.wrong;
  }
  totals.acknowledged += model.acknowledged;
  verify(kind, name, model, totals, trial);
  ::unlink(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
    run_child(static_cast<Kind>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]),
              static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  }
  int trials = 10;
  std::uint32_t seed = 1;
  std::string dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--trials") == 0) trials = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  char made[] = "/tmp/druv-crash.XXXXXX";
  if (dir.empty()) {
    if (::mkdtemp(made) == nullptr) return 2;
    dir = made;
  }
  std::printf("crash trials: %d trials, seed %u, in %s\n", trials, seed, dir.c_str());
  Totals totals;
  for (int t = 0; t < trials; ++t) run_trial(t, seed + static_cast<std::uint32_t>(t), dir, totals);
  if (dir == made) ::rmdir(made);
  std::printf("trials %d, acknowledged requests %llu, failed opens %d, lost records %d, wrong records %d\n",
              totals.trials, static_cast<unsigned long long>(totals.acknowledged), totals.failed_opens,
              totals.lost, totals.wrong);
  return totals.failed_opens == 0 && totals.lost == 0 && totals.wrong == 0 ? 0 : 1;
}

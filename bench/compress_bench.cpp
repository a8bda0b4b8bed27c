// Throughput and ratio of the record compression routines on business-like
// records, with a plain copy of the same bytes, record by record, as the
// physical limit.  Prints one table row per workload and routine.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/routine.h"

namespace {

using druv::compress::Routine;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 4096;
constexpr int kTrials = 5;
constexpr double kTrialSeconds = 0.1;

class RecordMaker {
 public:
  explicit RecordMaker(std::uint32_t seed) : rng_(seed) {}

  void text(Bytes& r, std::size_t width, const char* const* words, std::size_t count) {
    std::string s = words[pick(count)];
    if (pick(2)) s += std::string(" ") + words[pick(count)];
    s.resize(std::min(s.size(), width));
    r.insert(r.end(), s.begin(), s.end());
    r.insert(r.end(), width - s.size(), ' ');
  }
  void digits(Bytes& r, std::size_t width, std::uint32_t max) {
    std::string s = std::to_string(pick(max));
    r.insert(r.end(), width - std::min(width, s.size()), '0');
    r.insert(r.end(), s.end() - std::min(width, s.size()), s.end());
  }
  void date(Bytes& r) {
    char s[9];
    std::snprintf(s, sizeof s, "%04u%02u%02u", 2000 + pick(30), 1 + pick(12), 1 + pick(28));
    r.insert(r.end(), s, s + 8);
  }
  void binary(Bytes& r, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) r.push_back(static_cast<std::uint8_t>(rng_()));
  }
  std::uint32_t pick(std::uint32_t bound) { return rng_() % bound; }

 private:
  std::mt19937 rng_;
};

const char* const kNames[] = {"SMITH", "JOHNSON", "WILLIAMS", "GARCIA",   "MUELLER",
                              "ROSSI", "NGUYEN",  "KOWALSKI", "ANDERSEN", "O'BRIEN"};
const char* const kStreets[] = {"12 HIGH STREET",  "4711 MAIN ST",      "7 RUE DE LA PAIX",
                                "88 STATION ROAD", "1 INDUSTRIAL PARK", "PO BOX 1234"};
const char* const kCities[] = {"LONDON", "SPRINGFIELD", "LYON", "HAMBURG", "MILANO", "OSLO"};

// A customer master record of 256 bytes: numbers and amounts as display
// digits, names and addresses padded with spaces, dates, a few packed
// binary bytes and a zero-filled reserve.
Bytes customer_record(RecordMaker& m) {
  Bytes r;
  m.digits(r, 8, 1000000);
  m.text(r, 30, kNames, std::size(kNames));
  m.text(r, 35, kStreets, std::size(kStreets));
  r.insert(r.end(), 35, ' ');  // second address line, mostly empty
  m.text(r, 20, kCities, std::size(kCities));
  m.digits(r, 10, 99999);
  m.digits(r, 11, 5000000);
  m.digits(r, 5, 100);  // discount in basis points
  m.date(r);
  m.date(r);
  m.date(r);
  r.push_back('A' + static_cast<std::uint8_t>(m.pick(3)));
  r.push_back(m.pick(2) ? 'Y' : 'N');
  m.binary(r, 6);
  r.resize(256, 0x00);
  return r;
}

// An order line of 120 bytes: short codes, quantities and amounts, with a
// long space-filled comment and trailing character zeros.
Bytes order_line(RecordMaker& m) {
  Bytes r;
  m.digits(r, 10, 1000000);
  m.digits(r, 4, 50);
  m.text(r, 16, kCities, std::size(kCities));
  m.digits(r, 7, 500);
  m.digits(r, 9, 100000);
  m.date(r);
  r.insert(r.end(), 50, ' ');
  r.resize(120, '0');
  return r;
}

// The records of the sequential benchmark: a text of 20 to 79 characters,
// the rest of 100 bytes spaces.
Bytes text_record(RecordMaker& m) {
  Bytes r;
  const std::uint32_t text = 20 + m.pick(60);
  for (std::uint32_t k = 0; k < text; ++k) r.push_back(static_cast<std::uint8_t>('A' + k % 26));
  r.resize(100, ' ');
  return r;
}

// Incompressible bytes: the worst case for both routines.
Bytes random_record(RecordMaker& m) {
  Bytes r;
  m.binary(r, 256);
  return r;
}

struct Workload {
  const char* name;
  Bytes (*make)(RecordMaker&);
};

struct Batch {
  std::vector<Bytes> records;
  std::size_t bytes = 0;
};

Batch make_batch(const Workload& w) {
  RecordMaker maker(42);
  Batch b;
  for (std::size_t i = 0; i < kRecords; ++i) {
    b.records.push_back(w.make(maker));
    b.bytes += b.records.back().size();
  }
  return b;
}

// Best of kTrials timings of `pass`, each repeated for kTrialSeconds;
// answers MB/s of `bytes` per pass (the best trial is the one least disturbed
// by other work on the machine).
template <typename Pass>
double throughput(std::size_t bytes, Pass pass) {
  double best = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::size_t passes = 0;
    const auto start = Clock::now();
    double seconds = 0;
    do {
      pass();
      ++passes;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < kTrialSeconds);
    best = std::max(best, static_cast<double>(bytes) * static_cast<double>(passes) / seconds / 1e6);
  }
  return best;
}

volatile std::uint32_t g_sink;

void run(const Workload& w, const char* routine_name, const Routine& routine) {
  const Batch batch = make_batch(w);
  std::vector<Bytes> stored(batch.records.size());
  std::size_t stored_bytes = 0;
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    Bytes area(routine.compress_bound(batch.records[i].size()));
    const auto r = routine.compress(batch.records[i], area);
    area.resize(r.length);
    stored[i] = area;
    stored_bytes += r.length;
  }
  Bytes work(70000);
  const double compress_rate = throughput(batch.bytes, [&] {
    std::uint32_t sum = 0;
    for (const Bytes& rec : batch.records) sum += routine.compress(rec, work).length;
    g_sink = sum;
  });
  const double expand_rate = throughput(batch.bytes, [&] {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      sum += routine.expand(stored[i], std::span(work.data(), batch.records[i].size())).length;
    }
    g_sink = sum;
  });
  const double copy_rate = throughput(batch.bytes, [&] {
    std::uint32_t sum = 0;
    for (const Bytes& rec : batch.records) {
      std::memcpy(work.data(), rec.data(), rec.size());
      sum += work[rec.size() / 2];
    }
    g_sink = sum;
  });
  std::printf("| %-16s | %-7s | %7.1f%% | %11.0f | %11.0f | %11.0f |\n", w.name, routine_name,
              100.0 * static_cast<double>(stored_bytes) / static_cast<double>(batch.bytes),
              compress_rate, expand_rate, copy_rate);
}

}  // namespace

int main() {
  const Workload workloads[] = {{"text (100 B)", text_record},
                                {"customer (256 B)", customer_record},
                                {"order line (120)", order_line},
                                {"random (256 B)", random_record}};
  std::printf("compression routines, %zu records per pass, MB/s of record bytes\n\n", kRecords);
  std::printf("| %-16s | %-7s | %8s | %11s | %11s | %11s |\n", "workload", "routine", "stored",
              "compress", "expand", "memcpy");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(18, '-').c_str(), std::string(9, '-').c_str(),
              std::string(10, '-').c_str(), std::string(13, '-').c_str(),
              std::string(13, '-').c_str(), std::string(13, '-').c_str());
  for (const Workload& w : workloads) {
    run(w, "001", druv::compress::routine_001());
    run(w, "003", druv::compress::routine_003());
  }
  return 0;
}

// A short program of file requests through the routing layer, run by the
// trace module's tests as a process of its own against libdruv.so, with
// tracing switched on through the environment (XFHTRACE, DRUV_TRACE_LOG,
// DRUV_TRACE_SUMMARY).
//
//   druv_trace_client FILE COUNT
//
// On the relative file FILE: OPEN OUTPUT, WRITE records 1 to COUNT, CLOSE,
// OPEN INPUT, READ record 2, READ record COUNT + 5 (not there: "23"), CLOSE.
// Exits 0 when every request answered as expected, else the number of the
// first request that did not.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "druv/druv.h"
#include "druv/filecontrol.h"

namespace {

constexpr std::uint16_t kRecordLength = 10;

struct Record {
  unsigned char fcd[DRUV_FC_SIZE] = {};
  char area[kRecordLength + 1] = {};
  std::string name;

  explicit Record(std::string file) : name(std::move(file)) {
    fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
    fcd[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    druv_put_be16(&fcd[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(name.size()));
    druv_put_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd[DRUV_FC_MIN_RECORD_LENGTH], kRecordLength);
    druv_put_be16(&fcd[DRUV_FC_RECORD_LENGTH], kRecordLength);
    druv_put_be32(&fcd[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    const char* name_ptr = name.data();
    std::memcpy(&fcd[DRUV_FC_NAME_PTR], &name_ptr, sizeof name_ptr);
    char* area_ptr = area;
    std::memcpy(&fcd[DRUV_FC_RECORD_AREA], &area_ptr, sizeof area_ptr);
  }

  std::uint16_t request(std::uint8_t code, std::uint32_t key = 0) {
    druv_put_be32(&fcd[DRUV_FC_RELATIVE_KEY], key);
    unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)QVFH(op, fcd);
    return druv_get_be16(&fcd[DRUV_FC_FILE_STATUS]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count < 2 || count > 10000) return 101;
  Record r(argv[1]);
  constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');
  int step = 1;
  if (r.request(DRUV_OP_OPEN_OUTPUT) != kOk) return step;
  for (long n = 1; n <= count; ++n) {
    ++step;
    char text[32];
    std::snprintf(text, sizeof text, "REC%07ld", n);
    std::memcpy(r.area, text, kRecordLength);
    if (r.request(DRUV_OP_WRITE, static_cast<std::uint32_t>(n)) != kOk) return step;
  }
  if (r.request(DRUV_OP_CLOSE) != kOk) return ++step;
  if (r.request(DRUV_OP_OPEN_INPUT) != kOk) return ++step;
  if (r.request(DRUV_OP_READ_RANDOM, 2) != kOk || std::strncmp(r.area, "REC0000002", 10) != 0) {
    return ++step;
  }
  if (r.request(DRUV_OP_READ_RANDOM, static_cast<std::uint32_t>(count + 5)) !=
      DRUV_STATUS('2', '3')) {
    return ++step;
  }
  if (r.request(DRUV_OP_CLOSE) != kOk) return ++step;
  return 0;
}

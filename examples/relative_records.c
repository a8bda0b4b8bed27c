/* A small program that uses druv through its public headers only: it
 * writes five numbered records into a relative file, reads record 3 by
 * number, rewrites it, and reads every record back in order.
 *
 *   relative_records FILE
 *
 * Exit code 0 when every request answered as expected, 1 otherwise.  Build
 * it against an installed druv with pkg-config (cc -m32 ... $(pkg-config
 * --cflags --libs druv)) or with CMake (find_package(druv), target
 * druv::druv); see CMakeLists.txt beside it. */
#include <stdio.h>
#include <string.h>

#include <druv/druv.h>
#include <druv/filecontrol.h>

enum { kRecordLength = 24 };

struct File {
  unsigned char fcd[DRUV_FC_SIZE];
  char record[kRecordLength];
  const char* name;
};

static void prepare(struct File* file, const char* name) {
  memset(file, 0, sizeof *file);
  file->name = name;
  file->fcd[DRUV_FC_FILE_STATUS] = '0';
  file->fcd[DRUV_FC_FILE_STATUS + 1] = '0';
  file->fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
  file->fcd[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
  file->fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  file->fcd[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_FIXED;
  file->fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  druv_put_be16(&file->fcd[DRUV_FC_NAME_LENGTH], (uint16_t)strlen(name));
  druv_put_be16(&file->fcd[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
  druv_put_be16(&file->fcd[DRUV_FC_MIN_RECORD_LENGTH], kRecordLength);
  druv_put_be16(&file->fcd[DRUV_FC_RECORD_LENGTH], kRecordLength);
  druv_put_be32(&file->fcd[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
  druv_put_ptr(&file->fcd[DRUV_FC_NAME_PTR], name);
  druv_put_ptr(&file->fcd[DRUV_FC_RECORD_AREA], file->record);
}

/* One request; true when it answered `expected` (two status characters). */
static int request(struct File* file, unsigned char operation, const char* expected,
                   const char* what) {
  unsigned char code[2] = {DRUV_OP_FAMILY_STANDARD, operation};
  QVFH(code, file->fcd);
  const unsigned char* status = &file->fcd[DRUV_FC_FILE_STATUS];
  int ok = status[0] == (unsigned char)expected[0] && status[1] == (unsigned char)expected[1];
  printf("%-28s status %c%c%s\n", what, status[0], status[1] >= ' ' ? status[1] : '?',
         ok ? "" : "  (unexpected)");
  return ok;
}

static void set_record(struct File* file, uint32_t number, const char* text) {
  memset(file->record, ' ', kRecordLength);
  memcpy(file->record, text, strlen(text) < kRecordLength ? strlen(text) : kRecordLength);
  druv_put_be32(&file->fcd[DRUV_FC_RELATIVE_KEY], number);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: relative_records FILE\n");
    return 2;
  }
  struct File file;
  prepare(&file, argv[1]);
  int ok = request(&file, DRUV_OP_OPEN_OUTPUT, "00", "OPEN OUTPUT");
  static const char* const kTexts[] = {"one", "two", "three", "four", "five"};
  for (uint32_t n = 1; n <= 5; ++n) {
    set_record(&file, n, kTexts[n - 1]);
    ok &= request(&file, DRUV_OP_WRITE, "00", "WRITE");
  }
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");

  ok &= request(&file, DRUV_OP_OPEN_IO, "00", "OPEN I-O");
  set_record(&file, 3, "");
  ok &= request(&file, DRUV_OP_READ_RANDOM, "00", "READ record 3");
  ok &= memcmp(file.record, "three", 5) == 0;
  set_record(&file, 3, "THREE, rewritten");
  ok &= request(&file, DRUV_OP_REWRITE, "00", "REWRITE record 3");
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");

  ok &= request(&file, DRUV_OP_OPEN_INPUT, "00", "OPEN INPUT");
  for (uint32_t n = 1; n <= 5; ++n) {
    ok &= request(&file, DRUV_OP_READ_NEXT, "00", "READ NEXT");
    const char* want = n == 3 ? "THREE, rewritten" : kTexts[n - 1];
    ok &= memcmp(file.record, want, strlen(want)) == 0;
    ok &= druv_get_be32(&file.fcd[DRUV_FC_RELATIVE_KEY]) == n;
    printf("  record %u: %.*s\n", (unsigned)n, kRecordLength, file.record);
  }
  ok &= request(&file, DRUV_OP_READ_NEXT, "10", "READ NEXT at the end");
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");
  printf("%s\n", ok ? "relative_records: all requests answered as expected"
                    : "relative_records: FAILED");
  return ok ? 0 : 1;
}

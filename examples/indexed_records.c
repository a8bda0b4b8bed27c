/* A small program that uses druv through its public headers only: it
 * writes five records into an indexed file (one file holding index and
 * data) with a prime key and an alternate key that allows duplicates, reads
 * one by its prime key, rewrites it, deletes another, and reads the records
 * in the order of the alternate key, where status "02" tells that another
 * record with the same value follows.
 *
 *   indexed_records FILE
 *
 * Exit code 0 when every request answered as expected, 1 otherwise.  Build
 * it like relative_records.c beside it. */
#include <stdio.h>
#include <string.h>

#include <druv/druv.h>
#include <druv/filecontrol.h>

enum { kRecordLength = 32, kKeyCount = 2 };

/* Record layout: the prime key (a number, 6 bytes), a city (8 bytes, the
 * alternate key with duplicates), then a name. */
static const uint32_t kKeyOffsets[kKeyCount] = {0, 6};
static const uint32_t kKeyLengths[kKeyCount] = {6, 8};
static const unsigned char kKeyFlags[kKeyCount] = {0x00, 0x40}; /* 0x40: duplicates */

/* The key definition block: a 14-byte head, a 16-byte entry per key, then
 * a 10-byte component per key (one component each). */
enum { kKeyList = 14 + 16 * kKeyCount, kKeyBlockSize = kKeyList + 10 * kKeyCount };

struct File {
  unsigned char fcd[DRUV_FC_SIZE];
  char record[kRecordLength];
  unsigned char keys[kKeyBlockSize];
  const char* name;
};

static void prepare_keys(struct File* file) {
  memset(file->keys, 0, sizeof file->keys);
  druv_put_be16(&file->keys[0], kKeyBlockSize);
  druv_put_be16(&file->keys[6], kKeyCount);
  for (int k = 0; k < kKeyCount; ++k) {
    unsigned char* entry = &file->keys[14 + 16 * k];
    unsigned char* component = &file->keys[kKeyList + 10 * k];
    druv_put_be16(entry, 1); /* one component */
    druv_put_be16(entry + 2, (uint16_t)(kKeyList + 10 * k));
    entry[4] = kKeyFlags[k];
    druv_put_be32(component + 2, kKeyOffsets[k]);
    druv_put_be32(component + 6, kKeyLengths[k]);
  }
}

static void prepare(struct File* file, const char* name) {
  memset(file, 0, sizeof *file);
  file->name = name;
  prepare_keys(file);
  file->fcd[DRUV_FC_FILE_STATUS] = '0';
  file->fcd[DRUV_FC_FILE_STATUS + 1] = '0';
  file->fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
  file->fcd[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
  file->fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  file->fcd[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_FIXED;
  file->fcd[DRUV_FC_FILE_FORMAT] = 8; /* index and data in one file */
  file->fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  druv_put_be16(&file->fcd[DRUV_FC_NAME_LENGTH], (uint16_t)strlen(name));
  druv_put_be16(&file->fcd[DRUV_FC_MAX_RECORD_LENGTH], kRecordLength);
  druv_put_be16(&file->fcd[DRUV_FC_MIN_RECORD_LENGTH], kRecordLength);
  druv_put_be16(&file->fcd[DRUV_FC_RECORD_LENGTH], kRecordLength);
  druv_put_be32(&file->fcd[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
  druv_put_ptr(&file->fcd[DRUV_FC_NAME_PTR], name);
  druv_put_ptr(&file->fcd[DRUV_FC_RECORD_AREA], file->record);
  druv_put_ptr(&file->fcd[DRUV_FC_KEY_DEFINITIONS], file->keys);
}

/* One request; true when it answered `expected` (two status characters). */
static int request(struct File* file, unsigned char operation, const char* expected,
                   const char* what) {
  unsigned char code[2] = {DRUV_OP_FAMILY_STANDARD, operation};
  QVFH(code, file->fcd);
  const unsigned char* status = &file->fcd[DRUV_FC_FILE_STATUS];
  int ok = status[0] == (unsigned char)expected[0] && status[1] == (unsigned char)expected[1];
  printf("%-34s status %c%c%s\n", what, status[0], status[1] >= ' ' ? status[1] : '?',
         ok ? "" : "  (unexpected)");
  return ok;
}

static void set_record(struct File* file, const char* text) {
  memset(file->record, ' ', kRecordLength);
  memcpy(file->record, text, strlen(text) < kRecordLength ? strlen(text) : kRecordLength);
}

static void set_key_of_reference(struct File* file, uint16_t key) {
  druv_put_be16(&file->fcd[DRUV_FC_KEY_OF_REFERENCE], key);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: indexed_records FILE\n");
    return 2;
  }
  struct File file;
  prepare(&file, argv[1]);
  int ok = request(&file, DRUV_OP_OPEN_OUTPUT, "00", "OPEN OUTPUT");
  static const char* const kRecords[] = {
      "000300Leeds   Carol", "000100York    Alice", "000500Leeds   Eve",
      "000200Bath    Bob",   "000400York    Dave",
  };
  static const char* const kWriteStatus[] = {"00", "00", "02", "00", "02"};
  for (int n = 0; n < 5; ++n) {
    set_record(&file, kRecords[n]);
    ok &= request(&file, DRUV_OP_WRITE, kWriteStatus[n], "WRITE");
  }
  set_record(&file, "000200Bath    Twice");
  ok &= request(&file, DRUV_OP_WRITE, "22", "WRITE of a prime key again");
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");

  ok &= request(&file, DRUV_OP_OPEN_IO, "00", "OPEN I-O");
  set_key_of_reference(&file, 0); /* a WRITE answering "02" named key 1 there */
  set_record(&file, "000300");
  ok &= request(&file, DRUV_OP_READ_RANDOM, "00", "READ by prime key 000300");
  ok &= memcmp(file.record, kRecords[0], strlen(kRecords[0])) == 0;
  set_record(&file, "000300York    Carol, moved");
  ok &= request(&file, DRUV_OP_REWRITE, "02", "REWRITE with another city");
  set_record(&file, "000500");
  ok &= request(&file, DRUV_OP_DELETE, "00", "DELETE 000500");
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");

  ok &= request(&file, DRUV_OP_OPEN_INPUT, "00", "OPEN INPUT");
  set_key_of_reference(&file, 1);
  set_record(&file, "      A");
  ok &= request(&file, DRUV_OP_START_NOT_LESS, "00", "START city not less than A");
  static const char* const kByCity[] = {"000200", "000100", "000400", "000300"};
  static const char* const kReadStatus[] = {"00", "02", "02", "00"};
  for (int n = 0; n < 4; ++n) {
    ok &= request(&file, DRUV_OP_READ_NEXT, kReadStatus[n], "READ NEXT by city");
    ok &= memcmp(file.record, kByCity[n], 6) == 0;
    printf("  %.*s\n", kRecordLength, file.record);
  }
  ok &= request(&file, DRUV_OP_READ_NEXT, "10", "READ NEXT at the end");
  ok &= request(&file, DRUV_OP_CLOSE, "00", "CLOSE");
  printf("%s\n", ok ? "indexed_records: all requests answered as expected"
                    : "indexed_records: FAILED");
  return ok ? 0 : 1;
}

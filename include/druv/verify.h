/* The structural check of an indexed file, for druvutil verify and for
 * programs that keep indexed files: every header field, key tree, data slot,
 * pointer record and free list is read and checked against the others; each
 * problem is reported with the offset it concerns.  The files are only read.
 *
 * Unlike the COBOL entries, these are native C calls: parameters by value,
 * numbers in native byte order. */
#ifndef DRUV_VERIFY_H
#define DRUV_VERIFY_H

#include <stdint.h>

#include "druv/export.h"

/* What the check found besides its problems. */
typedef struct druv_verify_summary {
  uint32_t format;      /* the file's format code */
  uint32_t keys;        /* number of keys */
  uint64_t records;     /* live records in the data */
  uint64_t tree_nodes;  /* nodes of all key trees */
  uint64_t free_slots;  /* data slots on the free lists */
  uint64_t free_nodes;  /* nodes on the free node list */
  uint64_t problems;    /* problems reported */
} druv_verify_summary;

/* Called once per problem: `in_index` is 1 when `offset` lies in the index
 * file, 0 when in the data file (the same file in formats 8 and 9). */
typedef void (*druv_verify_report)(void* context, int32_t in_index, uint64_t offset,
                                   const char* problem);

/* Results of druv_verify_indexed. */
#define DRUV_VERIFY_CLEAN 0      /* no problem found */
#define DRUV_VERIFY_PROBLEMS 1   /* problems found and reported */
#define DRUV_VERIFY_NOT_READ 2   /* not readable as an indexed file (reported) */
#define DRUV_VERIFY_NO_FILE 3    /* a file cannot be opened */

/* Checks the indexed file whose data is `data_path` and whose index is
 * `index_path` (NULL or the same name for the one-file formats 8 and 9).
 * `report` may be NULL; `summary` may be NULL. */
DRUV_EXPORT int32_t druv_verify_indexed(const char* data_path, const char* index_path,
                                        druv_verify_report report, void* context,
                                        druv_verify_summary* summary);

#endif

/* The structural check of an indexed file and the rebuild of its index, for
 * druvutil verify and rebuild and for programs that keep indexed files.  The
 * check reads every header field, key tree, data slot, pointer record and
 * free list and checks them against each other; each problem is reported
 * with the offset it concerns; the files are only read.  The rebuild makes a
 * fresh index from the data in place and reports what it could not keep.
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

/* What the rebuild did. */
typedef struct druv_rebuild_summary {
  uint32_t format;      /* the file's format code */
  uint8_t status[2];    /* the file status of the rebuild ("00", or why it stopped) */
  uint64_t kept;        /* records kept, with all their entries */
  uint64_t lost;        /* losses reported */
  uint64_t nodes_freed; /* nodes given to the free node list */
} druv_rebuild_summary;

/* Called now and then with the bytes of data walked, their total and the
 * records kept so far. */
typedef void (*druv_rebuild_progress)(void* context, uint64_t done, uint64_t total,
                                      uint64_t records);

/* Rebuilds the index of the indexed file `data_path` (index `index_path`,
 * NULL or the same for formats 8 and 9) from its records, also when a writer
 * left it marked: every readable record is kept; each one that is not (and
 * the data that cannot be read) is reported through `report`.  The result is
 * DRUV_VERIFY_CLEAN when everything was kept, DRUV_VERIFY_PROBLEMS when
 * losses were reported, DRUV_VERIFY_NOT_READ when the rebuild could not be
 * made (`summary->status` says why; 9/161 for formats 0 and 9), and
 * DRUV_VERIFY_NO_FILE when a file cannot be opened for update.  The file must
 * not be open anywhere else. */
DRUV_EXPORT int32_t druv_rebuild_indexed(const char* data_path, const char* index_path,
                                         druv_verify_report report, druv_rebuild_progress progress,
                                         void* context, druv_rebuild_summary* summary);

#endif

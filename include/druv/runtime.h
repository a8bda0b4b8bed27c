/* The run-time's start-up and shut-down services.
 *
 * The run-time comes up when the library is loaded and goes down when it is
 * unloaded or the process ends; there is no initialisation call.  Callers can
 * install exit procedures that run when the run-time ends, and read a short
 * block of operating-system information.
 *
 * Exit procedures take no arguments and return nothing.  They run once, in
 * ascending order of their stored priority: those stored at 0-127 before the
 * run-time tells the library's programs that the run unit ends, those at
 * 128-255 after that.  Among equal priorities the one installed last runs
 * first.  A run-unit stop inside an exit procedure ends only that procedure.
 *
 * Every routine may be called from any thread. */
#ifndef DRUV_RUNTIME_H
#define DRUV_RUNTIME_H

#include <stdint.h>

#include "druv/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*druv_exit_procedure)(void);

/* CBL_EXIT_PROC function codes (one byte). */
enum {
  DRUV_EXIT_PROC_INSTALL = 0,         /* install with priority 64 */
  DRUV_EXIT_PROC_REMOVE = 1,          /* remove */
  DRUV_EXIT_PROC_QUERY = 2,           /* store the installed priority into the block */
  DRUV_EXIT_PROC_INSTALL_PRIORITY = 3 /* install with the block's priority */
};

/* The CBL_EXIT_PROC block:
 *   OFFSET WIDTH CONTENT
 *   0      4     address of the procedure, native order
 *   4      1     priority, 0-255 (in for code 3, out for code 2) */
typedef struct druv_exit_proc_block {
  unsigned char procedure[4];
  unsigned char priority;
} druv_exit_proc_block;

/* Installs, removes or queries an exit procedure.  `function` points at the
 * one-byte function code, `block` at a druv_exit_proc_block (5 bytes).
 * Results: install 0, or 1 when no memory is left for the entry; remove 0,
 * or 1 when the procedure is not installed; query 0 with the priority
 * stored into the block, or -1 when the procedure is not installed; any other
 * function code -1.  Installing an installed procedure with the same
 * priority changes nothing; with another priority it moves the entry. */
DRUV_EXPORT int32_t CBL_EXIT_PROC(const unsigned char* function, unsigned char* block);

/* Installs `*procedure` (the address of a word that holds the procedure's
 * address) with priority `*priority` (4 bytes, big-endian): priorities above
 * 255 count as 255; the entry is stored at 255 minus the priority, so a
 * higher priority runs earlier.  A procedure already installed is left as it
 * is.  Result 0, or 1 when no memory is left for the entry (nothing is
 * installed). */
DRUV_EXPORT int32_t cobpostexitproc(const unsigned char* priority,
                                    const druv_exit_procedure* procedure);

/* Does nothing and returns 0. */
DRUV_EXPORT int32_t I_OBJHANDLER(void);

/* Fills an operating-system information block.  The block begins with its
 * own length as 2 bytes big-endian (the two length bytes included); as many
 * bytes of the information below as the length minus 2 allows (at most 21)
 * are copied behind it.  A length below 3 returns -1, else 0.
 *   BYTE   CONTENT (after the length)
 *   0      131 (operating-system type)
 *   1      10
 *   2      128
 *   3      minor version of the kernel
 *   4      major version of the kernel
 *   5      3 when the library's locale uses multi-byte characters, else 0
 *   6      largest character size in bytes of that locale (0 when byte 5 is 0)
 *   7-8    country code of the user's locale (international dialling code,
 *          1 when the locale names no territory), big-endian
 *   9-10   code page of the locale's character set, big-endian (65001 for
 *          UTF-8, 20127 for ASCII, 0 when it has no number)
 *   11     0: the process runs as a console program
 *   12-14  0
 *   15     1
 *   16-20  0 */
DRUV_EXPORT int32_t CBL_GET_OS_INFO(unsigned char* block);

/* The library's information record (eight 32-bit words):
 *   OFFSET WIDTH CONTENT
 *   0      4     0x01000000
 *   4      4     0
 *   8      4     0
 *   12     4     address of the word that holds the initialisation list (a
 *                zero-terminated array of function addresses)
 *   16     4     address of the word that holds the exit list (likewise)
 *   20     4     address of a three-word record {0, -1, 0}
 *   24     4     0
 *   28     4     address of the library's link word, which every program
 *                descriptor of the library also points to
 * When the main executable exports a record of this name, the library stores
 * the address of its own record into the word that the host record's last
 * word points to. */
typedef struct druv_dll_info {
  uint32_t version;
  uint32_t reserved_1;
  uint32_t reserved_2;
  void* const* init_list_word;
  void* const* exit_list_word;
  const int32_t* marker_record;
  uint32_t reserved_6;
  void** link_word;
} druv_dll_info;

__attribute__((visibility("default"))) extern const druv_dll_info _qVdllinfo;

#ifdef __cplusplus
}
#endif

#endif

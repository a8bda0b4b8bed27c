// Applying the configuration of one open to FileControl, just before the
// handler sees the open: first the settings common to every organisation,
// then those of the file's organisation.  "on" sets the bit and "off"
// clears it unless a setting is marked "when off"; a setting not given
// leaves its bit as the program set it.
//
//   common       TRACE flags_59 0x02 (not for the file RUN.CFG)
//                SKIPLOCK lock_flags_18 0x10 (forced on by the switch)
//                RETRYLOCK lock_flags_18 0x08, lock_retry (NOSTATUS: only
//                  when access_mode bit 7 is clear; left alone when
//                  flags_59 0x01 is set and a run-time retry is configured)
//                RETRYOPEN lock_flags_18 0x20, open_retry
//                RETRYTIME other_flags_17 0x02
//                IGNORELOCK lock_flags_19 0x40 (forced on by the switch)
//                DATACOMPRESS compression
//                INDEXCOUNT index_cache_count
//                RUNITLOCKDETECT config_flags_5b 0x10 set when off
//                OPENINPUTSHARED open_flags_16 0x80
//                LOCKTYPE 1: config_flags_5b 0x80; 2: 0x80 and 0x20
//                NFSFILELOCK HP config_flags_5b 0x04, other values 0x08
//                READSEMA open_flags_16 0x20 set when off
//                WRITETHRU config_flags_5d 0x80
//                STARTUNLOCK other_flags_17 0x01
//                FILEMAXSIZE 4: other_flags_17 0x08
//   sequential   SUPPRESSADV open_flags_16 0x01, CONVERTDBSPACE flags_23
//                0x01, SEQDATBUF data_buffer_code, MAINFRAMEPRINT
//                file_format 11, EXPANDPOSITIONING open_flags_16 0x10, the
//                switch's status_flags_21 0x01
//   line seq.    status_flags_21: INSERTNULL 0x02, INSERTTAB 0x04,
//                LSRECDELIM 0x08 (0A sets, 0D0A clears), EXPANDTAB 0x10,
//                STRIPSPACE 0x20, SPACEFILL 0x40 (the last three when off)
//   relative     RELRECDELIM status_flags_21 0x08, RELDATBUF data_buffer_code
//   indexed      KEYCOMPRESS byte 5 of every key entry, IDXFORMAT file_format
//                when 0, IDXDATBUF data_buffer_code (4 x max_record_length
//                when flags_5e 0x40 is set), KEYCHECK flags_5f 0x04 set when
//                off, NODESIZE node_size_code when 0, FILEPOINTERSIZE
//                other_flags_17 0x04 (8 sets, 6 clears), FASTREAD
//                open_flags_16 0x02 set when off
// DATAFILE, INDEXFILE and IDXNAMETYPE act on the names (name resolution).
//
// Threads: writes the caller's FileControl (and key definitions) only.
#pragma once

#include <string_view>

#include "entry/config_settings.h"
#include "entry/config_tags.h"
#include "xfh/file_control.h"

namespace druv::entry {

struct OpenFacts {
  std::string_view resolved_name;
  bool retry_configured = false;  // qV_GETRETRY reported a retry
  SwitchDefaults switches;
};

void apply_settings(const FileSettings& settings, const OpenFacts& facts,
                    const xfh::FileControlView& fcd);

}  // namespace druv::entry

// The interface through which each file organisation (line and record
// sequential, relative, indexed) plugs into the core handler, and the
// table that says which organisation serves which `organization` value.
//
// The dispatcher (dispatch.h) calls, for a file of organisation n:
//   open(call)     class 1 (FA 00-08 and the legacy opens), and 00 07.  The
//                  organisation maps FA 04, FA 05 and FA 08 where it supports
//                  them and then uses the common steps of open_common.h:
//                  open_checks_and_preparation, join_or_create_file_context,
//                  open_physical_file / create_physical_file, read_header /
//                  write_header / compare_header, register_open.
//   close(call)    classes 11 and 12 (and 14, CLOSE REEL/UNIT, for
//                  organisations that support it); the organisation writes
//                  what it keeps and ends with close_common (close_common.h).
//   operate(call)  every other class on an open file: READ, WRITE, REWRITE,
//                  DELETE, START, UNLOCK, the 00 family except 00 04, 00 05,
//                  00 06 and 00 0C, the legacy class 129.
// and, from the common parts:
//   write_data_buffer  write out the data buffer (CLOSE, 00 0C)
//   write_index        write out the index (00 0C; indexed files)
//   file_information   00 06 of a file recognised as indexed
//   release_open / release_file
//                      give back what the organisation placed in the
//                      contexts' variable areas, just before they are freed
//                      (close, or an open that failed).
//
// The common parts run without the organisation for DELETE FILE (class 8),
// 00 04, 00 05, 00 06 and 00 0C.  An organisation that is not registered is
// absent: the base class answers every request with 9/161.
//
// Threads: organisations are registered during static initialisation or by
// tests before files are opened.
#pragma once

#include <cstdint>

#include "xfh/call.h"

namespace druv::xfh {

class Organisation {
 public:
  virtual ~Organisation() = default;

  virtual void open(Call& call);
  virtual void close(Call& call);
  virtual void operate(Call& call);

  virtual FileStatus write_data_buffer(Call& call);
  virtual FileStatus write_index(Call& call);
  virtual void file_information(Call& call);
  virtual void release_open(OpenContext& open);
  virtual void release_file(FileContext& file);
};

// The organisation of `organization` (0-3); the absent one for any other
// value or when none is registered.
Organisation& organisation_for(std::uint8_t organization);

// Enters `org` for `organization` (0-3), or takes it out again with null;
// returns the one registered before.
Organisation* register_organisation(std::uint8_t organization, Organisation* org);

// A registration made when the object is constructed (namespace scope).
class OrganisationRegistration {
 public:
  OrganisationRegistration(std::uint8_t organization, Organisation& org) {
    (void)register_organisation(organization, &org);
  }
};

}  // namespace druv::xfh

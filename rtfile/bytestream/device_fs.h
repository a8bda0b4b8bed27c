// The device file system: the device names of the run-time, at priority 31
// (before the disk).  It accepts names of at most 4 characters after one
// trailing colon is removed, compared in upper case; a 4-character name
// whose last character is a digit is looked up with the digit replaced by
// "n", and the digit is put back into the device opened.
//
//   name   opens        name   opens        name   opens
//   :BB    nul          PRN    lpt1         RDR    com1
//   :CI    con (input)  LST    lpt1         PUN    com1
//   :CO    con (output) NUL    nul          AUX    com1
//   :LP    lpt1         LPTn   lptn         COMn   comn
//   CON    con          LPT    lpt1         ERR    con (error output)
//   :CE    con (error output)
//
// platform/devices.h says what each device is here.  The console names open
// a standard stream: :CI standard input, :CO standard output, :CE and ERR
// standard error, CON standard input for reading and standard output
// otherwise.  A device that cannot be opened fails with its own error, never
// with 13 or 37 (those become 27, device not available), so that a device
// name never falls through to a disk file of the same name.
//
// Device objects have no position (seek succeeds and does nothing), no end
// of file to set and no locks (a lock counts as granted and is not kept).
//
// Threads: every slot runs with the handle lock held.
#pragma once

#include <optional>
#include <string_view>

#include "rtfile/bytestream/file_ops.h"
#include "rtfile/bytestream/file_systems.h"

namespace druv::rtfile {

const FileOps& device_file_ops();
FileSystemNode& device_file_system_node();

// The device a name stands for ("lpt3", "con", ...), or none when the device
// file system does not accept the name.
std::optional<FileName> device_target(std::string_view name);

// Registers and unregisters the device file system (start-up and shut-down).
void register_device_file_system();
void unregister_device_file_system();

}  // namespace druv::rtfile

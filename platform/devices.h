// The devices behind the byte-stream layer's device names, and how they are
// opened here.  The device file system turns a name such as "PRN" or "COM2:"
// into a system device name ("lpt1", "com2", "nul", "con"); this module
// opens the device that stands for it:
//
//   device name   opens
//   nul           /dev/null
//   con           the process's standard input when opened for reading,
//                 its standard output when opened for writing (a second
//                 descriptor of stream 0 or 1)
//   lpt1..lpt9    /dev/lp0../dev/lp8
//   com1..com9    /dev/ttyS0../dev/ttyS8
//
// "lpt0" and "com0" name no device.  A device node that does not exist, or
// whose driver reports no device, gives ENODEV.
//
// Threads: any thread; nothing is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/disk_file.h"

namespace druv::platform {

enum class DeviceClass { kNull, kConsole, kPrinter, kSerial };

struct Device {
  DeviceClass device_class = DeviceClass::kNull;
  int unit = 0;  // 1..9 for printers and serial lines
};

// "nul", "con", "lptN", "comN" in any case; none for anything else.
std::optional<Device> parse_device_name(std::string_view name);

// The node a device opens ("" for the console, which is a standard stream).
std::string device_path(Device device);

// Opens the device.  0 or the error number.
[[nodiscard]] int open_device(Device device, FileAccess access, DiskFile& out);

// "nul" in any case, with or without one trailing colon.
bool is_null_device_name(std::string_view name);

}  // namespace druv::platform

// Device names to device nodes and standard streams.
#include "platform/devices.h"

#include <cerrno>

namespace druv::platform {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Accepts the bare names in any letter case: "COM3" gives serial unit 3, while "lpt0", "com10" and
// "con:" are no devices. The size test comes first, so that name[3] exists when it is read.
std::optional<Device> parse_device_name(std::string_view name) {
  if (same_ignoring_case(name, "nul")) return Device{DeviceClass::kNull, 0};
  if (same_ignoring_case(name, "con")) return Device{DeviceClass::kConsole, 0};
  if (name.size() != 4 || name[3] < '1' || name[3] > '9') return std::nullopt;
  int unit = name[3] - '0';
  if (same_ignoring_case(name.substr(0, 3), "lpt")) return Device{DeviceClass::kPrinter, unit};
  if (same_ignoring_case(name.substr(0, 3), "com")) return Device{DeviceClass::kSerial, unit};
  return std::nullopt;
}

std::string device_path(Device device) {
  switch (device.device_class) {
    case DeviceClass::kNull:
      return "/dev/null";
    case DeviceClass::kConsole:
      return "";
    case DeviceClass::kPrinter:
      // Units count from 1 but device nodes from 0: unit 1 is /dev/lp0, and serial unit 3 is
      // /dev/ttyS2.
      return "/dev/lp" + std::to_string(device.unit - 1);
    case DeviceClass::kSerial:
      return "/dev/ttyS" + std::to_string(device.unit - 1);
  }
  return "";
}

int open_device(Device device, FileAccess access, DiskFile& out) {
  // The console has no path, so it must be handled before device_path is used. Read access
  // duplicates descriptor 0, any other access descriptor 1.
  if (device.device_class == DeviceClass::kConsole) {
    return DiskFile::duplicate_standard(access == FileAccess::kRead ? 0 : 1, access, out);
  }
  int error = DiskFile::open_device(device_path(device).c_str(), access, out);
  // A missing node and a node with no device behind it are reported alike.
  if (error == ENOENT || error == ENXIO) error = ENODEV;
  return error;
}

bool is_null_device_name(std::string_view name) {
  // Drops a single colon: "NUL:" matches, "nul::" does not.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return same_ignoring_case(name, "nul");
}

}  // namespace druv::platform

#include "entry/name_resolution.h"

#include <cstring>
#include <string_view>

#include "entry/handler_config.h"
#include "entry/outside_modules.h"

namespace druv::entry {
namespace {

bool asks_redirector(std::string_view name) {
  return name.starts_with("$$") || name.starts_with("\"$$");
}

}  // namespace

xfh::FileStatus resolve_names(const xfh::FileControlView& fcd, bool fhredir_entry,
                              ResolvedNames& out) {
  const std::uint8_t* name = fcd.pointer(DRUV_FC_NAME_PTR);
  const std::uint16_t length = fcd.be16(DRUV_FC_NAME_LENGTH);
  if (name == nullptr || length == 0 || length > kResolvedNameSize) return xfh::status::kBadName;
  std::uint16_t used = 0;
  while (used < length && name[used] != ' ' && name[used] != '\0') ++used;
  if (used == 0) return xfh::status::kBadName;
  std::memcpy(out.name, name, used);
  out.name_length = used;
  const std::string_view text(out.name, used);
  out.settings = file_settings_for(text);
  if (fhredir_entry || global_settings().fhredir || asks_redirector(text)) {
    out.redirector = redirector_takes(text, fcd.byte(DRUV_FC_FLAGS_5C));
  }
  return xfh::status::kOk;
}

}  // namespace druv::entry

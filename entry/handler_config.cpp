#include "entry/handler_config.h"

#include "config/environment.h"

namespace druv::entry {
namespace {

constexpr std::size_t kLongestConfigurationName = 256;

}  // namespace

std::string configuration_file_name() {
  auto value = config::get_variable("EXTFH");
  std::string_view name = value ? *value : std::string_view{};
  name = name.substr(0, name.find(' '));
  if (name.empty()) return "extfh.cfg";
  return std::string(name.substr(0, kLongestConfigurationName));
}

DefaultConfiguration read_default_configuration() { return {}; }

void apply_file_configuration(const xfh::FileControlView&, const ResolvedNames&) {}

}  // namespace druv::entry

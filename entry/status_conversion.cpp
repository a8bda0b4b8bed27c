#include "entry/status_conversion.h"

namespace druv::entry {

std::int32_t convert_status(const xfh::FileControlView&, std::int32_t return_code) {
  return return_code;
}

}  // namespace druv::entry

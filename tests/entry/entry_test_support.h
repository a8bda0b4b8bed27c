// Shared fixtures of the routing layer's configuration and name tests:
//   ScopedConfiguration  a configuration file named by EXTFH for the life of
//                        the object (the routing layer reads it again at
//                        the start and at the end)
//   ObservedHandler      puts a recording handler in place of the core
//                        handler: every request is noted with the
//                        FileControl bytes, name and index name it received,
//                        and answered by `answer` (or passed on to XFH_FUNC)
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "entry/handler_config.h"
#include "entry/router_init.h"
#include "entry/router_state.h"
#include "support/scoped_environment.h"

namespace druv::testing {

// Reads the environment settings and the configuration file again.
inline void reload_configuration() {
  entry::ensure_router_initialised();
  entry::router().settings = entry::read_router_settings();
  (void)entry::read_default_configuration();
}

class ScopedConfiguration {
 public:
  // `path` is written with `text` (unless `text` is null) and named by EXTFH.
  ScopedConfiguration(const std::string& path, const char* text) {
    if (text != nullptr) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    vars_.set("EXTFH", path);
    reload_configuration();
  }
  ~ScopedConfiguration() {
    vars_.remove("EXTFH");
    reload_configuration();
  }
  ScopedConfiguration(const ScopedConfiguration&) = delete;
  ScopedConfiguration& operator=(const ScopedConfiguration&) = delete;

  test_support::ScopedVariables& variables() { return vars_; }

 private:
  test_support::ScopedVariables vars_;
};

struct ReceivedRequest {
  std::uint8_t operation[2] = {};
  std::array<std::uint8_t, 128> fcd{};
  std::string name;
  std::string index_name;
};

class ObservedHandler {
 public:
  static inline std::vector<ReceivedRequest> received;
  static inline bool pass_on = false;
  static inline std::uint16_t answer = DRUV_STATUS('0', '0');

  explicit ObservedHandler(bool forward = false) {
    entry::ensure_router_initialised();
    before_ = entry::router().handlers[entry::kCoreHandler];
    entry::router().handlers[entry::kCoreHandler] = record;
    received.clear();
    pass_on = forward;
    answer = DRUV_STATUS('0', '0');
  }
  ~ObservedHandler() { entry::router().handlers[entry::kCoreHandler] = before_; }
  ObservedHandler(const ObservedHandler&) = delete;
  ObservedHandler& operator=(const ObservedHandler&) = delete;

  const ReceivedRequest& last() const { return received.back(); }

 private:
  static std::string text_at(const std::uint8_t* fcd, std::size_t ptr, std::size_t length) {
    const char* p;
    std::memcpy(&p, fcd + ptr, sizeof p);
    const std::uint16_t n = druv_get_be16(fcd + length);
    return p == nullptr ? std::string() : std::string(p, n);
  }

  static std::int32_t record(std::uint8_t* op, std::uint8_t* fcd) {
    ReceivedRequest r;
    r.operation[0] = op[0];
    r.operation[1] = op[1];
    std::memcpy(r.fcd.data(), fcd, r.fcd.size());
    r.name = text_at(fcd, DRUV_FC_NAME_PTR, DRUV_FC_NAME_LENGTH);
    r.index_name = text_at(fcd, DRUV_FC_INDEX_NAME_PTR, DRUV_FC_INDEX_NAME_LENGTH);
    received.push_back(r);
    if (pass_on) return XFH_FUNC(op, fcd);
    druv_put_be16(fcd + DRUV_FC_FILE_STATUS, answer);
    return 0;
  }

  entry::Handler* before_ = nullptr;
};

}  // namespace druv::testing

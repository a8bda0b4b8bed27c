/*
 * Maps an organisation number from 0 to 3 to the object that serves it. register_organisation
 * fills or clears a slot, and organisation_for falls back to a shared base-class object, so
 * callers need no null check. That object fails requests with kUnsupported, while the write and
 * release hooks succeed or do nothing. The table does not own what is registered, so an entry must
 * outlive its registration.
 */
#include "xfh/organisation.h"

#include <array>

namespace druv::xfh {
namespace {

constexpr std::size_t kOrganisations = 4;

// Constant-initialised, so that registrations made during dynamic
// initialisation of other modules always find it ready.
constinit std::array<Organisation*, kOrganisations> organisations{};

// Created on first use and never deleted, so the reference stays valid during static destruction.
Organisation& absent() {
  static Organisation* org = new Organisation;
  return *org;
}

}  // namespace

void Organisation::open(Call& call) { (void)call.fail(status::kUnsupported); }
void Organisation::close(Call& call) { (void)call.fail(status::kUnsupported); }
void Organisation::operate(Call& call) { (void)call.fail(status::kUnsupported); }
// kOk because an organisation without its own buffer or index has nothing to write.
FileStatus Organisation::write_data_buffer(Call&) { return status::kOk; }
FileStatus Organisation::write_index(Call&) { return status::kOk; }
void Organisation::file_information(Call& call) { (void)call.fail(status::kUnsupported); }
void Organisation::release_open(OpenContext&) {}
void Organisation::release_file(FileContext&) {}

Organisation& organisation_for(std::uint8_t organization) {
  if (organization >= kOrganisations || organisations[organization] == nullptr) return absent();
  return *organisations[organization];
}

Organisation* register_organisation(std::uint8_t organization, Organisation* org) {
  if (organization >= kOrganisations) return nullptr;
  Organisation* before = organisations[organization];
  organisations[organization] = org;
  return before;
}

}  // namespace druv::xfh

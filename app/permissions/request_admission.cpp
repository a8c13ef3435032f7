/*
 * Sorts a command into one of three cases: the channel-data command passes at once, a prefixed one
 * needs at least one grant from check_access, and the rest are refused.
 */
#include "app/permissions/request_admission.h"

namespace vorna::permissions {
namespace {

RequestAdmission refuse(std::string_view command, std::string_view reason) {
  RequestAdmission admission;
  admission.kind = RequestAdmission::Kind::Refused;
  // The fixed text needs at most 8 + 19 = 27 bytes, so 32 spares a reallocation.
  admission.refusal.reserve(command.size() + 32);
  admission.refusal.append("Command ");
  admission.refusal.append(command);
  admission.refusal.append(reason);
  return admission;
}

}  // namespace

RequestAdmission admit_page_request(const AccessControl& access, std::string_view command,
                                    const RequestOrigin& origin) {
  if (command == CHANNEL_DATA_COMMAND)
    return RequestAdmission{RequestAdmission::Kind::Pass, {}, {}};

  if (command.starts_with(PLUGIN_COMMAND_PREFIX)) {
    std::vector<Grant> grants = check_access(access.grants, command, origin);
    // An empty list means either no applicable grant or a matching denial; the refusal text does
    // not tell them apart.
    if (grants.empty()) return refuse(command, " not allowed by ACL");
    return RequestAdmission{RequestAdmission::Kind::Pass, {}, std::move(grants)};
  }

  // The program defines no commands of its own, so nothing handles an unprefixed name.
  return refuse(command, " not found");
}

}  // namespace vorna::permissions

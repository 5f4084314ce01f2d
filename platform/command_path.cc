/*
 * Settles the unset and empty cases first, so the joining line runs only when both parts have
 * text: "/bin" and "/opt/x" give "/bin:/opt/x".
 */
#include "platform/command_path.h"

namespace pm::platform {

std::optional<std::string> CommandSearchPath(const std::optional<std::string>& inherited,
                                             const std::string& extra) {
  const bool has_inherited = inherited.has_value() && !inherited->empty();
  if (!has_inherited && extra.empty()) return inherited;  // unchanged: unset stays unset
  if (!has_inherited) return extra;
  if (extra.empty()) return inherited;
  return *inherited + ":" + extra;
}

}  // namespace pm::platform

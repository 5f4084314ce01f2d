// The PATH a command runs with: the inherited PATH with the program's own
// directory appended at the end, so that a tool earlier in the user's PATH
// wins and the bundled one is found when there is none. A pure decision over
// its inputs so that it can be tested.
#pragma once

#include <optional>
#include <string>

namespace pm::platform {

// inherited + ":" + extra. An empty part is left out instead of joined: an
// empty PATH entry means the current directory, which is never searched
// unless the user's PATH names it. nullopt (leave PATH unset) when both are
// missing or empty.
std::optional<std::string> CommandSearchPath(const std::optional<std::string>& inherited,
                                             const std::string& extra);

}  // namespace pm::platform

// Whether the engine's run gave results: the command ended normally with
// status 0 and results2.txt was written while it ran. Anything else (the
// engine not found, a crash, a non-zero status, no results written) must not
// be assembled, since the results2.txt left in the directory is then the
// placeholder or an earlier run's, and its figures would pass for this run's.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace pm::driver {

// The engine command and the file it must write.
inline constexpr char kEngineCommand[] = "plurimet";
inline constexpr char kEngineResults[] = "results2.txt";

// What went wrong, in one line that names the engine and what happened; nullopt
// when the engine ended with status 0 and the results file was written during
// its run (its entry differs from the one seen before, or it is new).
std::optional<std::string> EngineFailure(const platform::CommandOutcome& outcome,
                                         const std::optional<platform::FindEntry>& results_before,
                                         const std::optional<platform::FindEntry>& results_after);

// The line that follows the failure: nothing was made of it.
inline constexpr char kNoResultsAssembled[] = "No results were assembled.";

}  // namespace pm::driver

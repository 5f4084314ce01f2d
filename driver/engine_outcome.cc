/*
 * Judges an engine run by two tests in turn: how the command ended, then whether the directory
 * entry of the results file changed between the looks taken before and after it. The first test to
 * fail supplies the message.
 */
#include "driver/engine_outcome.h"

#include <cstdio>

namespace pm::driver {
namespace {

// A status as the system shows it: small ones in decimal, the exception
// codes a crashed Windows program leaves (0xC0000005 and the like) in hex.
std::string StatusText(std::int64_t status) {
  if (status >= 0 && status <= 0xFFFF) return std::to_string(status);
  char hex[32];
  // The mask keeps the low 32 bits, so a status held as a negative number still prints as eight
  // digits: -1073741819 gives 0xC0000005.
  std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(status) & 0xFFFFFFFFull);
  return hex;
}

bool Written(const std::optional<platform::FindEntry>& before, const std::optional<platform::FindEntry>& after) {
  if (!after || after->is_directory) return false;
  if (!before) return true;
  // Either difference is enough: a rewrite to the same size counts through its time. With both
  // equal the file passes for unwritten, whatever its bytes.
  return after->size != before->size || after->write_time != before->write_time;
}

}  // namespace

std::optional<std::string> EngineFailure(const platform::CommandOutcome& outcome,
                                         const std::optional<platform::FindEntry>& results_before,
                                         const std::optional<platform::FindEntry>& results_after) {
  using End = platform::CommandOutcome::End;
  const std::string engine = std::string("The engine ") + kEngineCommand;
  switch (outcome.end) {
    case End::kNotStarted:
      return engine + " could not be started (DOS Error " + std::to_string(outcome.code) + ").";
    case End::kNotFound:
      return engine + " was not found on PATH or beside plurimet-console.";
    case End::kNotRunnable:
      return engine + " was found but could not be run.";
    case End::kSignaled:
      return engine + " was ended by signal " + std::to_string(outcome.code) + ".";
    case End::kExited:
      // Of these cases only status 0 goes on to the file test, so a crash is reported as itself
      // and not as missing results.
      if (outcome.code != 0) return engine + " ended with status " + StatusText(outcome.code) + ".";
      break;
  }
  if (!Written(results_before, results_after)) return engine + " ended without writing " + kEngineResults + ".";
  return std::nullopt;
}

}  // namespace pm::driver

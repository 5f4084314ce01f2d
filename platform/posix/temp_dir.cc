/*
 * Takes the directory for temporary files from TMPDIR, or /tmp when that is unset or empty, and
 * builds the path of f3.txt in it.
 */
#include <string>

#include "platform/env.h"

namespace pm::platform {

std::string TempDirFrom(const std::optional<std::string>& tmpdir_value) {
  if (!tmpdir_value || tmpdir_value->empty()) return "/tmp";
  std::string dir = *tmpdir_value;
  // "/var/tmp/" and "/var/tmp" name one directory; keep "/" itself.
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string TempDir(Env& env) { return TempDirFrom(env.GetEnv("TMPDIR")); }

std::string EngineInputPath(Env& env) {
  const std::string dir = TempDir(env);
  // Only "/" still ends in a slash here; joining it would give "//f3.txt".
  return dir == "/" ? "/f3.txt" : dir + "/f3.txt";
}

}  // namespace pm::platform

// The temporary directory and the engine input on Windows: the engine input
// is C:\temp\f3.txt exactly, and the directory is never created.
#include <string>

#include "platform/env.h"

namespace pm::platform {

std::string TempDirFrom(const std::optional<std::string>& tmpdir_value) {
  if (!tmpdir_value || tmpdir_value->empty()) return "C:\\temp";
  std::string dir = *tmpdir_value;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// The fixed directory of the engine input, whatever TMPDIR says.
std::string TempDir(Env&) { return "C:\\temp"; }

std::string EngineInputPath(Env&) { return "C:\\temp\\f3.txt"; }

}  // namespace pm::platform

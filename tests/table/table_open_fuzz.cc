// Fuzz target: arbitrary bytes opened as a table file, every field of every
// record read. Only the failures of the file format may come out: no crash,
// no hang, no read out of bounds. Failures are answered "default" where the
// record allows it and quit otherwise.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failures.h"
#include "core/process_end.h"
#include "platform/testing/mem_env.h"
#include "platform/whole_file.h"
#include "table/work_areas.h"

namespace {

class DefaultReporter final : public pm::Reporter {
 public:
  pm::ReporterAnswer Report(pm::ErrorRecord& record) override {
    if (!record.candefault) throw pm::ProcessQuit{1};
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pm::platform::MemEnv env;
  if (pm::platform::WriteStringToFile(env, "input.dbf", std::string(reinterpret_cast<const char*>(data), size)) != 0) {
    return 0;
  }
  DefaultReporter reporter;
  pm::Failures failures(&reporter);
  pm::table::WorkAreas areas(env, failures);
  try {
    if (areas.DBUSEAREA(false, "input", std::string("in"), false, true)) {
      const int fields = areas.FCOUNT();
      for (areas.DBGOTOP(); !areas.EOF_(); areas.DBSKIP(1)) {
        for (int i = 1; i <= fields; ++i) areas.FieldGetAt(i);
        areas.FieldGet(areas.FIELDNAME(1));
        areas.Deleted();
      }
      areas.DBSTRUCT();
    }
    areas.DBCLOSEALL();
  } catch (const pm::ProcessQuit&) {
  } catch (const pm::UnrecoverableFailure&) {
  }
  return 0;
}

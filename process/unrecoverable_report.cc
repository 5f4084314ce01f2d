/*
 * Builds the two texts of an unrecoverable failure and appends one of them to a log file. Both
 * share the message line and the list of active operations, but differ in line ends: CR LF for
 * standard error, LF for the log. LogUnrecoverable writes only the log entry itself and hands the
 * other text back, so its caller decides when it reaches standard error.
 */
#include "process/unrecoverable_report.h"

#include <cstdio>

#include "core/operation_name.h"

namespace pm {

namespace {

std::string MessageLine(int number, const std::string& text) {
  return "Unrecoverable error " + std::to_string(number) + ": " + text;
}

// Zero padding keeps the fields aligned: 5 March 2024, 07:08:09 gives "2024.03.05 07:08:09", 19
// characters, which fits the buffer with its end mark.
std::string Timestamp(const platform::LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                t.minute, t.second);
  return buf;
}

}  // namespace

std::string UnrecoverableStderrText(int number, const std::string& text,
                                    const std::vector<ActiveFrame>& innermost_first) {
  // Written while the terminal is raw: CR LF ends every line.
  return "\r\n" + MessageLine(number, text) + "\r\n" +
         ActiveOperationLines(innermost_first, StackLineForm::kUnrecoverable, "\r\n");
}

std::string UnrecoverableLogText(const std::string& program_path, const platform::LocalDateTime& when,
                                 int number, const std::string& text,
                                 const std::vector<ActiveFrame>& innermost_first) {
  return "Application Internal Error - " + program_path + "\n" + "Terminated at: " + Timestamp(when) + "\n" +
         MessageLine(number, text) + "\n" +
         ActiveOperationLines(innermost_first, StackLineForm::kUnrecoverable, "\n") + std::string(72, '-') + "\n";
}

std::string LogUnrecoverable(platform::Env& env, int number, const std::string& text,
                             const std::vector<ActiveFrame>& innermost_first) {
  // Built before the log is touched, so a log that cannot be opened does not cost the caller the
  // report.
  std::string report = UnrecoverableStderrText(number, text, innermost_first);

  platform::OpenOptions options;
  options.read = false;
  options.write = true;
  options.create = true;
  options.no_follow = true;
  int os_code = 0;
  std::unique_ptr<platform::File> log = env.Open(kUnrecoverableLogName, options, &os_code);
  if (!log) return report;
  const std::string entry =
      UnrecoverableLogText(env.ExecutablePath(), env.Now(), number, text, innermost_first);
  // Moving to the end first keeps the earlier entries; if the move fails, nothing is written over
  // them.
  if (log->Seek(0, platform::Whence::kEnd) >= 0) log->Write(entry.data(), entry.size());
  log->Close();
  return report;
}

}  // namespace pm

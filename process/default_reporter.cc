// DEFERROR: the silent cases, the choice box, and Quit.
#include "process/default_reporter.h"

#include "core/operation_name.h"
#include "core/process_end.h"
#include "process/alert.h"

namespace pm {

namespace {

constexpr int kOsCodeInUse = 32;  // the file is held by another process

std::string DosErrorText(int oscode) { return "(DOS Error " + std::to_string(oscode) + ")"; }

}  // namespace

// "Quit" is put in unconditionally, so the list is never empty. The places of the others shift:
// without canretry, "Default" is second instead of third, which is why Report compares the text of
// the choice and not its number.
std::vector<std::string> ReporterChoices(const ErrorRecord& record) {
  std::vector<std::string> choices{"Quit"};
  if (record.canretry) choices.push_back("Retry");
  if (record.candefault) choices.push_back("Default");
  return choices;
}

std::string ReporterBoxText(const ErrorRecord& record) {
  std::string text = ERRORMESSAGE(record);
  if (record.oscode != 0) text += ";" + DosErrorText(record.oscode);
  return text;
}

std::string QuitReport(const ErrorRecord& record, const std::vector<ActiveFrame>& innermost_first) {
  std::string out = "\r\n" + ERRORMESSAGE(record);
  if (record.oscode != 0) out += " " + DosErrorText(record.oscode);
  return out + ActiveOperationLines(innermost_first, StackLineForm::kQuit);
}

DefaultReporter::DefaultReporter(console::Screen& screen, console::Keyboard& keyboard, Failures& failures)
    : screen_(screen), keyboard_(keyboard), failures_(failures) {}

// The answer's type carries the decision: a Number stands in for the failed result, true retries
// and false takes the default. The silent cases are tested first and return before any box is
// drawn.
ReporterAnswer DefaultReporter::Report(ErrorRecord& record) {
  // Settled without asking.
  if (record.gencode == kGenZeroDivisor && record.cansubstitute) return Number::Int(0);
  if (record.gencode == kGenLockFailure && record.canretry) return true;
  // Only code 32 is settled silently here; an open that failed for another reason goes on to the
  // box.
  if (record.gencode == kGenOpen && record.oscode == kOsCodeInUse && record.candefault) {
    failures_.set_neterr(true);
    return false;
  }
  if (record.gencode == kGenAppendLock && record.candefault) {
    failures_.set_neterr(true);
    return false;
  }

  // The Quit lines list the operations from the one that raised the failure
  // outwards, without the reporter's own.
  const std::vector<ActiveFrame> raised_in = failures_.stack().InnermostFirst();
  ActiveOperation op(failures_.stack(), "DEFERROR");
  const std::vector<std::string> choices = ReporterChoices(record);
  const std::string text = ReporterBoxText(record);
  int chosen = 0;
  while (chosen == 0) chosen = ALERT(screen_, keyboard_, text, choices);

  // ALERT counts from 1 and a 0 repeats the question. With the choices Quit and Default, an answer
  // of 2 reads index 1, "Default", and returns false.
  const std::string& choice = choices[static_cast<std::size_t>(chosen - 1)];
  if (choice == "Retry") return true;
  if (choice == "Default") return false;

  // Quit gives the raiser no answer: the exception unwinds to RunProcess, which passes the text
  // and exit code to End.
  throw ProcessQuit{1, QuitReport(record, raised_in)};
}

}  // namespace pm

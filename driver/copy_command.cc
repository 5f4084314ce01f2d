/*
 * Joins two text files into a target and reports the outcome twice: on the screen in the
 * interpreter's wording, and as a returned line for standard error, empty on success. On failure
 * both take their reason from the same OS code.
 */
#include "driver/copy_command.h"

#include <cstdint>

#include "platform/os_error.h"

namespace pm::driver {

std::string CommandErrorText(int os_code) {
  switch (os_code) {
    case platform::kOsNotFound:
      return "The system cannot find the file specified.";
    case platform::kOsPathNotFound:
      return "The system cannot find the path specified.";
    case platform::kOsAccessDenied:
      return "Access is denied.";
    case platform::kOsBadHandle:
      return "The handle is invalid.";
    case platform::kOsOutOfMemory:
      return "Not enough memory resources are available to process this command.";
    case platform::kOsIoError:
      return "The system cannot write to the specified device.";
    case platform::kOsLockHeld:
      return "The process cannot access the file because it is being used by another process.";
    case platform::kOsExists:
      return "The file exists.";
    case platform::kOsDiskFull:
      return "There is not enough space on the disk.";
    // A code with no case of its own, 0 included, still gets a sentence, so the failure lines
    // built from it always carry a reason.
    default:
      return "The system cannot open the file.";
  }
}

std::string CopyJoined(textio::FileUtils& files, console::Screen& screen, const std::string& first,
                       const std::string& second, const std::string& target, int first_write_error) {
  constexpr std::uint64_t kTailCut = 3;  // the last line's CR LF and the end byte
  if (first_write_error == 0 && files.JoinTextFiles(first, second, target, kTailCut)) {
    screen.QQOUT("        1 file(s) copied.\r\n");
    return "";
  }
  // An earlier write error takes precedence: the join was then skipped, so last_error() would not
  // describe this failure.
  const int code = first_write_error != 0 ? first_write_error : files.last_error();
  const std::string reason = CommandErrorText(code);
  screen.QQOUT(reason + "\r\n" + "        0 file(s) copied.\r\n");
  std::string report = target + " was not made";
  if (first_write_error != 0) report += " (" + first + " was not written whole)";
  report += ": " + reason;
  // The join makes its target whole or not at all, so one found after a failure was there before
  // this call.
  if (files.FILE_(target)) {
    const std::string earlier = target + " is an earlier run's: it could not be erased.";
    screen.QQOUT(earlier + "\r\n");
    report += "\r\n" + earlier;
  }
  return report;
}

}  // namespace pm::driver

#include "driver/copy_command.h"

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
    default:
      return "The system cannot open the file.";
  }
}

void CopyJoined(textio::FileUtils& files, console::Screen& screen, const std::string& first,
                const std::string& second, const std::string& target) {
  if (files.JoinTextFiles(first, second, target)) {
    screen.QQOUT("        1 file(s) copied.\r\n");
    return;
  }
  screen.QQOUT(CommandErrorText(files.last_error()) + "\r\n" + "        0 file(s) copied.\r\n");
}

}  // namespace pm::driver

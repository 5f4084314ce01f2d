#include "driver/tail_cut.h"

namespace pm::driver {

namespace {
constexpr int kReadWrite = 2;
constexpr int kFromCurrent = 1;
constexpr int kFromEnd = 2;
}  // namespace

void TailCut(textio::FileUtils& files, const std::string& name) {
  int handle = files.FOPEN(name, kReadWrite);
  // One byte back from the end, then two more from there; a move before the
  // start is refused and leaves the position where it was.
  files.FSEEK(handle, -1, kFromEnd);
  files.FSEEK(handle, -2, kFromCurrent);
  files.FWRITE(handle, "", 0);  // a zero-byte write cuts the file here
  files.FCLOSE(handle);
}

void DropEndByte(textio::FileUtils& files, const std::string& name) {
  int handle = files.FOPEN(name, kReadWrite);
  files.FSEEK(handle, -1, kFromEnd);
  std::string last(1, ' ');
  files.FREAD(handle, last, 1);
  if (last[0] == '\x1A') {
    files.FSEEK(handle, -1, kFromCurrent);
    files.FWRITE(handle, "", 0);
  }
  files.FCLOSE(handle);
}

}  // namespace pm::driver

/*
 * Copies whole files through an Env, returning the OS code of the first step that fails and
 * otherwise what Close reports.
 */
#include "platform/whole_file.h"

namespace pm::platform {

int ReadFileToString(Env& env, const std::string& path, std::string* contents) {
  contents->clear();
  int code = 0;
  auto file = env.Open(path, OpenOptions{}, &code);
  if (!file) return code;
  char buf[8192];
  for (;;) {
    const IoResult r = file->Read(buf, sizeof buf);
    // Appended before the check, so a read that fails midway leaves the bytes read so far in
    // contents.
    contents->append(buf, r.bytes);
    if (!r.ok()) return r.os_code;
    if (r.bytes == 0) break;
  }
  return file->Close();
}

int WriteStringToFile(Env& env, const std::string& path, std::string_view contents) {
  OpenOptions options;
  options.write = true;
  options.create = true;
  options.truncate = true;
  int code = 0;
  auto file = env.Open(path, options, &code);
  if (!file) return code;
  const IoResult r = file->Write(contents.data(), contents.size());
  if (!r.ok()) return r.os_code;
  return file->Close();
}

}  // namespace pm::platform

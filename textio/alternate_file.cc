/*
 * Copies line output to a second file and remembers the first failure on the way. SetFile closes
 * the old file before opening the next, WriteLineOutput passes bytes on only while the switch is
 * on and a file is open, and each write result goes through NoteWrite. A file is held exactly
 * while name_ is set.
 */
#include "textio/alternate_file.h"

#include <cctype>

#include "platform/os_error.h"
#include "textio/created_file.h"
#include "textio/text_failures.h"
#include "textio/text_file_name.h"

namespace pm::textio {
namespace {

constexpr char kEndByte = 0x1A;

// Only text is upper-cased, so prefix must be given in capitals.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

AlternateFile::AlternateFile(platform::Env& env, Settings& settings, Failures& failures)
    : env_(env), settings_(settings), failures_(failures) {}

AlternateFile::~AlternateFile() { Close(); }

bool AlternateFile::SetSwitch(std::string_view on_off) {
  ActiveOperation op(failures_.stack(), "SET");
  const bool previous = settings_.alternate;
  // Text matching neither prefix, such as "O", leaves the switch as it was.
  if (StartsWithNoCase(on_off, "ON")) {
    settings_.alternate = true;
  } else if (StartsWithNoCase(on_off, "OFF")) {
    settings_.alternate = false;
  }
  return previous;
}

std::string AlternateFile::SetFile(const std::string& name, bool append) {
  ActiveOperation op(failures_.stack(), "SET");
  // Copied first, because Close() clears name_.
  std::string previous = name_;
  Close();
  if (name.empty()) return previous;
  const std::string path = WithDefaultExtension(name);
  // Reset after Close(), which may still record an error for the old file.
  write_error_ = 0;
  table::RetriedFailure failure(failures_);
  for (;;) {
    int os_code = 0;
    if (append) {
      platform::OpenOptions options;
      options.write = true;
      options.create = true;
      options.lock = platform::LockMode::kExclusive;
      file_ = env_.Open(path, options, &os_code);
      if (file_) file_->Seek(0, platform::Whence::kEnd);
    } else {
      file_ = CreateReplacing(env_, path, &os_code);
    }
    if (file_) break;
    if (!failure.Raise(kAlternateCreate, {{}, path, os_code})) return previous;  // no file, name cleared
  }
  name_ = path;
  return previous;
}

void AlternateFile::Close() {
  if (!file_) return;
  NoteWrite(file_->Write(&kEndByte, 1), 1);
  const int close_code = file_->Close();
  // A close error counts only when no write failed earlier.
  if (write_error_ == 0) write_error_ = close_code;
  file_.reset();
  name_.clear();
}

void AlternateFile::WriteLineOutput(std::string_view bytes) {
  if (settings_.alternate && file_ && !bytes.empty()) NoteWrite(file_->Write(bytes.data(), bytes.size()), bytes.size());
}

void AlternateFile::NoteWrite(const platform::IoResult& r, std::size_t wanted) {
  // The first error sticks. A write that reports success but moved fewer bytes than wanted counts
  // as a full disk.
  if (write_error_ != 0 || (r.ok() && r.bytes == wanted)) return;
  write_error_ = r.ok() ? platform::kOsDiskFull : r.os_code;
}

}  // namespace pm::textio

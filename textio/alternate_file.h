// The alternate output file (settings 18 and 19): while the alternate switch
// is on and a file is open, every byte of line output also goes there. The
// file gets its 0x1A end byte, once, when it is closed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "core/failures.h"
#include "core/settings.h"
#include "platform/env.h"

namespace pm::textio {

class AlternateFile final : public console::LineOutputSink {
 public:
  AlternateFile(platform::Env& env, Settings& settings, Failures& failures);
  ~AlternateFile() override;  // closes with the end byte

  // SET 18: "on"/"off" (any case, by prefix); returns the previous switch.
  bool SetSwitch(std::string_view on_off);
  // SET 19: closes the current file, then opens name (".txt" added when it
  // has no extension) unless name is empty. Returns the previous name.
  std::string SetFile(const std::string& name, bool append = false);
  // Closes the file with its end byte (end of process; idempotent).
  void Close();
  // The OS code of the first write to the file opened last that did not go
  // through whole, its end byte and its close included (112 for a short
  // write); 0 when every byte reached it. Kept after the file is closed, so
  // that a writer can tell whether the file holds what it wrote.
  int write_error() const { return write_error_; }

  void WriteLineOutput(std::string_view bytes) override;

 private:
  platform::Env& env_;
  Settings& settings_;
  Failures& failures_;
  std::unique_ptr<platform::File> file_;
  std::string name_;
  int write_error_ = 0;

  void NoteWrite(const platform::IoResult& r, std::size_t wanted);
};

}  // namespace pm::textio

/*
 * Moves records between the current table and a delimited text file. SYS_DBDELIM checks the table
 * and its fields before it touches the file, then opens it through OpenTextSide. From there a
 * DelimitedReader feeds the import or a DelimitedWriter takes the export, each working on the open
 * file through a byte adapter.
 */
#include "textio/delimited.h"

#include "textio/created_file.h"
#include "textio/delimited_format.h"
#include "textio/delimited_reader.h"
#include "textio/delimited_writer.h"
#include "textio/text_failures.h"
#include "textio/text_file_name.h"

namespace pm::textio {
namespace {

// Opens or creates the text file, asking the reporter while it fails; null
// when the user chose default.
std::unique_ptr<platform::File> OpenTextSide(platform::Env& env, Failures& failures, const std::string& path,
                                             bool create) {
  table::RetriedFailure failure(failures);
  for (;;) {
    int os_code = 0;
    std::unique_ptr<platform::File> file;
    if (create) {
      file = CreateReplacing(env, path, &os_code);
    } else {
      platform::OpenOptions options;  // read only; others may read and write
      options.lock = platform::LockMode::kNone;
      file = env.Open(path, options, &os_code);
    }
    if (file) return file;
    // A true result from Raise means another attempt; false gives up and hands null to the caller.
    if (!failure.Raise(create ? kDelimCreate : kDelimOpen, {{}, path, os_code})) return nullptr;
  }
}

}  // namespace

std::string ResolveDelimitedName(const std::string& name) { return WithDefaultExtension(name); }

Delimited::Delimited(platform::Env& env, table::WorkAreas& areas, table::Transfers& transfers, Failures& failures)
    : env_(env), areas_(areas), transfers_(transfers), failures_(failures) {}

bool Delimited::SYS_DBDELIM(bool export_to_file, const std::string& file_name,
                            const std::optional<std::string>& delimiter) {
  ActiveOperation op(failures_.stack(), "SYS_DBDELIM");
  if (!areas_.USED()) {
    table::RaiseTableFailure(failures_, kDelimNoTable, {export_to_file ? "COPY TO" : "APPEND FROM", {}, 0});
    return false;
  }
  const table::FieldList fields = areas_.DBSTRUCT();
  // This must precede the open, since an export would replace an existing file.
  if (fields.empty()) return false;  // nothing to transfer; the file stays untouched
  const std::string path = ResolveDelimitedName(file_name);
  const char quote = QuoteCharacter(delimiter);
  auto file = OpenTextSide(env_, failures_, path, export_to_file);
  if (!file) return false;

  if (!export_to_file) {
    FileByteSource bytes(*file);
    DelimitedReader reader(bytes, fields, quote);
    const bool done = transfers_.ImportIntoCurrent(reader);
    file->Close();
    return done;
  }

  FileByteSink bytes(*file);
  DelimitedWriter writer(bytes, fields, quote);
  // Finish() runs only when the export succeeded.
  bool done = transfers_.ExportCurrent(writer) && writer.Finish();
  if (!done) {
    // Raised before Sync and Close, with the code the writer kept.
    table::RaiseTableFailure(failures_, kDelimWrite, {{}, path, writer.os_code()});
  }
  // Sync and Close run even after a failed export, and a nonzero code from either makes the result
  // false.
  if (file->Sync() != 0) done = false;
  if (file->Close() != 0) done = false;
  return done;
}

}  // namespace pm::textio

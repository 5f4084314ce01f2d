#include "driver/main_procedure.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/get.h"
#include "console/key_wait.h"
#include "console/read_modal.h"
#include "console/val_str.h"
#include "core/call_stack.h"
#include "core/process_end.h"
#include "driver/copy_command.h"
#include "driver/engine_outcome.h"
#include "driver/results_check.h"
#include "driver/tail_cut.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "process/run_command.h"
#include "table/dbf_header.h"
#include "table/number_text.h"
#include "table/numeric_field.h"

namespace pm::driver {

namespace {

constexpr double kMaxVariables = 1023;
constexpr int kPollEvery = 65536;  // statements between two looks at the keyboard

// The program module of the run driver, as the call-stack lines name it.
constexpr char kDriverModule[] = "plurimet-console";

// One row of a structure table: the field a created table gets.
struct StructureRow {
  const char* name;
  const char* type;
  int length;
  int decimals;  // -1: FIELD_DEC is not set and keeps the blank row's 0
};

// The engine's twelve measures, in the order of a line of results2.txt.
const StructureRow kMeasureRows[] = {
    {"div_star", "n", 12, 9}, {"div", "n", 8, 6},     {"true", "n", 8, 6},    {"rao", "n", 8, 6},
    {"simpson", "n", 8, 6},   {"shannon", "n", 8, 6}, {"variety", "n", 12, 6}, {"dispar", "n", 12, 6},
    {"Gini", "n", 8, 6},      {"n_gini", "n", 12, 6}, {"sum", "n", 8, -1},    {"nsub", "n", 8, -1},
};

// The result table: a label, the measures (three of them wider) and the
// vertex number.
const StructureRow kResultRows[] = {
    {"label", "c", 50, -1},   {"div_star", "n", 15, 9}, {"div", "n", 8, 6},      {"true", "n", 8, 6},
    {"rao", "n", 8, 6},       {"simpson", "n", 8, 6},   {"shannon", "n", 8, 6},  {"variety", "n", 16, 6},
    {"dispar", "n", 16, 6},   {"Gini", "n", 8, 6},      {"n_gini", "n", 12, 6},  {"sum", "n", 8, -1},
    {"nsub", "n", 8, -1},     {"vertexnr", "n", 10, -1},
};

// The node table, left with one blank row per variable.
const StructureRow kNodeRows[] = {
    {"node", "c", 8, -1},   {"tminus", "n", 18, 6}, {"tplus", "n", 18, 6},   {"tdiff", "n", 18, 6},
    {"abbr", "c", 50, -1},  {"short", "c", 50, -1}, {"vertnr", "n", 10, -1},
};

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The state of one run: the two values the dialog yields, and the run's
// handles on the process-wide subsystems.
class Run {
 public:
  Run(Runtime& rt, const DriverSettings& settings)
      : rt_(rt),
        settings_(settings),
        screen_(*rt.screen),
        areas_(*rt.areas),
        transfers_(*rt.transfers),
        files_(*rt.files),
        delimited_(*rt.delimited),
        stack_(rt.failures.stack()) {}

  void Start();
  void Dialog();
  // False when the run ends at the empty-column stop.
  bool ImportAndCheck();
  void HandOff();
  // Ends the run after an engine run that gave no results (what says why).
  [[noreturn]] void EngineFailed(const std::string& what);
  // Why the engine must not run: another run holds the folder, the engine
  // input was not written, or it is another run's. nullopt when it may.
  std::optional<std::string> HoldFolder();
  std::optional<std::string> HoldEngineInput(const std::string& engine_input, bool exported);
  // Why results2.txt must not be assembled; nullopt when it may.
  std::optional<std::string> CheckResults();
  void AssembleResults();
  void ExportResults();
  void End();

 private:
  // Marks statement n as the one being executed. A terminate request ends
  // the run here, before the statement; the keyboard is looked at now and
  // then, so that the cancel keys act while the run is busy.
  void At(int n) {
    stack_.SetLine(n);
    EndIfTerminateRequested(rt_.env);
    if (++steps_ % kPollEvery == 0) rt_.Poll();
  }
  void ClearScreen(int n) {
    At(n);
    screen_.SCROLL();
    screen_.SETPOS(0, 0);
  }
  // For k = 1, 2, 3 ... while k <= variable count.
  bool WithinCount(double k) const { return k <= count_; }
  void AppendStructureRows(int first_statement, const StructureRow* rows, std::size_t n);
  // Adds a field value to a running sum, as "+" does: numbers only.
  void AddTo(double& sum, const Value& v);
  // The same for the field of a matrix column, read from the current
  // record's bytes: a numeric field's text is converted where it stands,
  // any other field is read as a value (and refused by AddTo).
  struct Column {
    int position = 0;  // 1-based; 0 when the name was not found
    bool numeric = false;
    std::size_t offset = 0;
    std::size_t length = 0;
    int decimals = 0;
    std::string zero;  // the field's text of 0, which adds nothing to a sum
    table::NumericFieldShape shape;  // reads the field's text
  };
  std::vector<Column> MatrixColumns(int fields);
  void AddColumn(double& sum, std::string_view record, const Column& column);
  // Whether every column is a numeric field within records of this length
  // (a matrix table the run made): its values are then read from the
  // record's bytes alone, with nothing that can fail.
  static bool AllNumericColumns(const std::vector<Column>& columns, std::size_t record_length);
  // The value a numeric column adds to a sum (+0 for the text of 0).
  static double ColumnValue(std::string_view record, const Column& column);
  bool EmptyColumnStop(int column);
  // The label without trailing blanks; a value that is no text is an
  // argument failure (only Quit is offered), and gives "".
  std::string TRIM(const Value& v);

  Runtime& rt_;
  const DriverSettings& settings_;
  console::Screen& screen_;
  table::WorkAreas& areas_;
  table::Transfers& transfers_;
  textio::FileUtils& files_;
  textio::Delimited& delimited_;
  CallStack& stack_;
  long long steps_ = 0;

  std::string base_;    // the base name: the name field without trailing blanks
  double count_ = 0;    // the variable count

  // Held from the hand-off to the engine until the run ends: the folder's
  // results.txt (which neither this program nor its engine writes once it
  // exists), so that a second run in the same folder cannot run its engine
  // over this run's results2.txt. Held until the results are read: the
  // engine input, so that a run sharing the temporary directory can neither
  // erase nor replace it under this run's engine.
  std::unique_ptr<platform::File> folder_hold_;
  std::unique_ptr<platform::File> engine_input_hold_;
  // The line for standard error when plurimet.csv was not made.
  std::string result_file_failure_;
  // Whether this run tried to erase the result files of an earlier run
  // (those still there then are an earlier run's).
  bool earlier_results_erased_ = false;
};

void Run::Start() {
  ClearScreen(1);
  At(2), areas_.DBSELECTAREA("1");
  At(3), transfers_.SYS_DBCREATE("temp");
  At(4), areas_.DBUSEAREA(false, "temp");
  ClearScreen(5);
}

void Run::Dialog() {
  for (;;) {
    At(10);
    std::string name = console::SPACE(8);
    std::string count = console::SPACE(10);
    ClearScreen(11);
    At(12), screen_.DEVPOS(10, 5);
    At(13), screen_.DEVOUT("Filename without the extension .txt   ");
    At(14), screen_.SETPOS(screen_.ROW(), screen_.COL() + 1);
    At(15), rt_.getlist.push_back(console::SYS_GET(screen_, rt_.settings, "name", console::BindText(name)));
    At(16), rt_.getlist.back().DISPLAY();
    At(17), screen_.DEVPOS(12, 5);
    At(18), screen_.DEVOUT("number of (column) variables          ");
    At(19), screen_.SETPOS(screen_.ROW(), screen_.COL() + 1);
    At(20), rt_.getlist.push_back(console::SYS_GET(screen_, rt_.settings, "count", console::BindText(count)));
    At(21), rt_.getlist.back().DISPLAY();
    At(22), console::READMODAL(rt_.getlist, screen_, *rt_.keyboard, rt_.settings);
    At(23), rt_.getlist.clear();
    At(24);
    double number = console::VAL(count).AsDouble();
    if (number > kMaxVariables) {
      At(25), screen_.QOUT("The maximum number of variables is 1023.");
      At(26), screen_.QOUT("Use largeset.exe at " + settings_.largeset_address);
      At(27), screen_.QOUT("for larger sets.");
      At(28), console::SYS_WAIT(screen_, *rt_.keyboard);
      continue;
    }
    At(29);
    base_ = RTrim(name);
    count_ = number;
    return;
  }
}

void Run::AppendStructureRows(int first_statement, const StructureRow* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const StructureRow& row = rows[i];
    At(first_statement), areas_.DBAPPEND();
    At(first_statement + 1), areas_.FieldPut("FIELD_NAME", std::string(row.name));
    At(first_statement + 2), areas_.FieldPut("FIELD_TYPE", std::string(row.type));
    At(first_statement + 3), areas_.FieldPut("FIELD_LEN", Number::Int(row.length));
    if (row.decimals >= 0) At(first_statement + 4), areas_.FieldPut("FIELD_DEC", Number::Int(row.decimals));
  }
}

void Run::AddTo(double& sum, const Value& v) {
  if (const Number* n = std::get_if<Number>(&v)) {
    sum += n->AsDouble();
    return;
  }
  // A table supplied from an earlier run may hold fields that are no numbers.
  RaiseArgumentError(rt_.failures, "+", 1081);
}

std::vector<Run::Column> Run::MatrixColumns(int fields) {
  // Each field is read by its name; the name is resolved once per column
  // (the first field of a name wins, as in a lookup by name).
  const table::FieldList list = areas_.DBSTRUCT();
  std::vector<Column> columns(static_cast<std::size_t>(fields));
  for (int f = 1; f <= fields; ++f) {
    Column& c = columns[static_cast<std::size_t>(f - 1)];
    c.position = areas_.FieldPos(areas_.FIELDNAME(f));
    if (c.position < 1) continue;
    const table::FieldDesc& d = list[static_cast<std::size_t>(c.position - 1)];
    c.numeric = d.type == 'N' || d.type == 'F';
    c.offset = static_cast<std::size_t>(d.offset);
    c.length = static_cast<std::size_t>(d.length);
    c.decimals = d.decimals;
    if (c.numeric) {
      c.zero = table::NumberToFieldText(Number::Int(0), d.length, d.decimals).value_or("");
      c.shape = table::NumericFieldShape(d.length, d.decimals);
    }
  }
  return columns;
}

bool Run::AllNumericColumns(const std::vector<Column>& columns, std::size_t record_length) {
  for (const Column& c : columns) {
    if (c.position < 1 || !c.numeric || c.offset + c.length > record_length) return false;
  }
  return true;
}

double Run::ColumnValue(std::string_view record, const Column& column) {
  const std::string_view text = record.substr(column.offset, column.length);
  // A sum starts at +0 and never becomes -0, so adding +0 leaves it as it
  // is: the text of 0 is passed over without a conversion.
  if (table::SameFieldText(text, column.zero)) return 0.0;
  return column.shape.Read(text.data()).AsDouble();
}

void Run::AddColumn(double& sum, std::string_view record, const Column& column) {
  if (column.numeric && column.offset < record.size()) {
    const std::string_view text = record.substr(column.offset, column.length);
    sum += text.size() == column.length ? ColumnValue(record, column)
                                        : table::FieldTextToNumber(text, column.decimals).AsDouble();
    return;
  }
  AddTo(sum, areas_.FieldGetAt(column.position));
}

bool Run::ImportAndCheck() {
  // The import table: one structure row per variable, V1 ... VN N(15,5).
  At(40), areas_.DBSELECTAREA("1");
  for (double k = 1; WithinCount(k); ++k) {
    At(41), areas_.DBAPPEND();
    At(42), areas_.FieldPut("FIELD_TYPE", std::string("n"));
    At(43), areas_.FieldPut("FIELD_DEC", Number::Int(5));
    At(44), areas_.FieldPut("FIELD_LEN", Number::Int(15));
    At(45), areas_.FieldPut("FIELD_NAME", "v" + std::to_string(static_cast<long long>(k)));
  }
  // Created as TEMP2 and opened again under the same spelling: one file.
  At(46), transfers_.SYS_DBCREATE("TEMP2", "temp");
  At(47), areas_.DBUSEAREA(false, "TEMP2");
  At(48), delimited_.SYS_DBDELIM(false, base_, std::string(","));
  At(49), areas_.DBGOTOP();
  At(50), transfers_.SYS_DBCOPY(base_ + ".dbf");
  At(51);
  if (!files_.FILE_("results.txt")) At(52), files_.MEMOWRIT("results.txt", base_);
  At(53);
  if (!files_.FILE_("results2.txt")) At(54), files_.MEMOWRIT("results2.txt", base_);
  At(55), areas_.DBCLOSEALL();
  At(56), files_.FERASE("hijk.dbf");

  // The integer matrix: the same fields, N(9,0), every row.
  At(57), areas_.DBUSEAREA(false, base_ + ".dbf");
  At(58), files_.FERASE("temp.dbf");
  At(59), transfers_.SYS_DBCOPYXSTRUCT("temp");
  At(60), areas_.DBUSEAREA(false, "temp");
  while ((At(61), !areas_.EOF_())) {
    At(62), areas_.FieldPut("FIELD_LEN", Number::Int(9));
    At(63), areas_.FieldPut("FIELD_DEC", Number::Int(0));
    At(64), areas_.DBSKIP(1);
  }
  At(65), files_.FERASE("mtrx_rel.dbf");
  At(66), transfers_.SYS_DBCREATE("mtrx_rel", "temp");
  At(67), areas_.DBUSEAREA(false, "mtrx_rel");
  At(68), transfers_.SYS_DBAPP(base_ + ".dbf");

  // Zero rows leave the matrix table (mtrx_rel keeps them).
  At(69), areas_.DBSELECTAREA("2");
  At(70), areas_.DBUSEAREA(false, base_ + ".dbf");
  At(71);
  const int fields = areas_.FCOUNT();
  // The record's bytes are taken once per record and every column's value
  // read from its field text.
  const std::vector<Column> columns = MatrixColumns(fields);
  // Column test: every column summed over the records the pack keeps, in
  // record order. When every column is a numeric field, the sums are taken
  // in the pass of the zero-row test: a row's values are held until its sum
  // is known and added to the column sums when the row stays, which are the
  // additions a pass over the packed table makes, without reading it again.
  // (Adding +0 for the text of 0 changes no sum: a sum starting at +0 never
  // becomes -0.)
  std::vector<double> sums(fields, 0.0);
  const bool one_pass = AllNumericColumns(columns, areas_.RecordBytes().size());
  std::vector<double> row(one_pass ? fields : 0);
  for (std::int64_t r = 1; (At(72), r <= areas_.RECCOUNT()); ++r) {
    At(73);
    double sum = 0;
    const std::string_view record = areas_.RecordBytes();
    if (one_pass) {
      At(74);
      for (std::size_t f = 0; f < row.size(); ++f) {
        row[f] = ColumnValue(record, columns[f]);
        sum += row[f];
      }
      if (!(sum == 0) && record[0] != table::kDeletedFlag) {
        for (std::size_t f = 0; f < row.size(); ++f) sums[f] += row[f];
      }
    } else {
      for (int f = 1; f <= fields; ++f) {
        At(74), AddColumn(sum, record, columns[static_cast<std::size_t>(f - 1)]);
      }
    }
    At(75);
    if (sum == 0) At(76), areas_.DBDELETE();
    At(77), areas_.DBSKIP(1);
  }
  At(78), areas_.SYS_DBPACK();

  // The first column whose sum is exactly 0 stops the run.
  At(79), areas_.DBGOTOP();
  while (!one_pass && (At(80), !areas_.EOF_())) {
    const std::string_view record = areas_.RecordBytes();
    for (int c = 1; c <= fields; ++c) {
      At(81), AddColumn(sums[c - 1], record, columns[static_cast<std::size_t>(c - 1)]);
    }
    At(82), areas_.DBSKIP(1);
  }
  for (int c = 1; c <= fields; ++c) {
    At(83);
    if (sums[c - 1] == 0) return EmptyColumnStop(c);
  }
  At(84), areas_.DBCLOSEALL();
  return true;
}

std::string Run::TRIM(const Value& v) {
  ActiveOperation op(stack_, "TRIM");
  if (!IsText(v)) {
    RaiseArgumentError(rt_.failures, "TRIM", 1100);
    return {};
  }
  return RTrim(std::get<std::string>(v));
}

bool Run::EmptyColumnStop(int column) {
  ClearScreen(90);
  At(91), screen_.DEVPOS(5, 1);
  At(92), screen_.DEVOUT("empty column; please correct." + console::STR(Number::Int(column)));
  At(93), screen_.SCROLL(10, 1, 10);
  At(94), screen_.SETPOS(10, 1);
  At(95), console::SYS_WAIT(screen_, *rt_.keyboard);
  At(96), areas_.DBCLOSEALL();
  At(97), rt_.alternate->SetFile("");
  return false;
}

void Run::HandOff() {
  const std::string engine_input = platform::EngineInputPath(rt_.env);
  // A second run in this folder stops here, before it touches the engine
  // input or the result files of the run that holds the folder.
  std::optional<std::string> failure = HoldFolder();
  if (!failure) {
    At(100), areas_.DBSELECTAREA("1");
    At(101), areas_.DBUSEAREA(false, "mtrx_rel");
    At(102), files_.FERASE(engine_input);
    At(103), areas_.DBGOTOP();
    At(104);
    const bool exported = delimited_.SYS_DBDELIM(true, engine_input);
    At(105), areas_.DBCLOSEALL();
    if (exported) At(106), TailCut(files_, engine_input);
    failure = HoldEngineInput(engine_input, exported);
  }
  std::optional<platform::FindEntry> results_before;
  platform::CommandOutcome engine;
  if (!failure) {
    // The result files of an earlier run go before the engine runs, so that
    // whatever becomes of this run, they never pass for its results.
    At(107), files_.FERASE("plurimet.dbf");
    At(108), files_.FERASE("plurimet.csv");
    earlier_results_erased_ = true;
    At(109), results_before = rt_.env.FindFirst(kEngineResults);
    At(110), engine = SYS_RUN(rt_.env, screen_, kEngineCommand);
  }
  ClearScreen(111);
  At(112), screen_.DEVPOS(20, 5);
  At(113), screen_.DEVOUT(" Please, wait >> ");
  At(114);
  if (!failure) failure = EngineFailure(engine, results_before, rt_.env.FindFirst(kEngineResults));
  if (!failure) failure = CheckResults();
  if (failure) At(115), EngineFailed(*failure);
}

std::optional<std::string> Run::HoldFolder() {
  // results.txt is read by no one once the matrix is imported (unless it is
  // a matrix itself, read before now), and neither this program nor its
  // engine writes it once it exists.
  int code = 0;
  platform::OpenOptions exclusive;
  exclusive.lock = platform::LockMode::kExclusive;
  folder_hold_ = rt_.env.Open("results.txt", exclusive, &code);
  if (!folder_hold_ && code == platform::kOsLockHeld) {
    return std::string("Another run in this folder has not ended yet; the engine was not run.");
  }
  return std::nullopt;  // a results.txt that cannot be opened for another reason holds nothing back
}

std::optional<std::string> Run::HoldEngineInput(const std::string& engine_input, bool exported) {
  if (!exported) return "The engine input " + engine_input + " was not written; the engine was not run.";
  const std::optional<platform::FindEntry> written = rt_.env.FindFirst(engine_input);
  int code = 0;
  platform::OpenOptions shared;
  shared.lock = platform::LockMode::kShared;
  engine_input_hold_ = rt_.env.Open(engine_input, shared, &code);
  // The file held must be the one this run wrote, unchanged since.
  const std::optional<platform::FindEntry> held = rt_.env.FindFirst(engine_input);
  if (!engine_input_hold_ || !written || !held || held->size != written->size ||
      held->write_time != written->write_time) {
    engine_input_hold_.reset();
    return "The engine input " + engine_input + " is in use by another run; the engine was not run.";
  }
  return std::nullopt;
}

std::optional<std::string> Run::CheckResults() {
  std::string text;
  if (const int code = platform::ReadFileToString(rt_.env, kEngineResults, &text); code != 0) {
    return std::string(kEngineResults) + " could not be read (DOS Error " + std::to_string(code) + ").";
  }
  const std::int64_t variables = count_ >= 1 ? static_cast<std::int64_t>(std::floor(count_)) : 0;
  return CheckEngineResults(text, variables);
}

void Run::EngineFailed(const std::string& what) {
  // Shown below the wait message and written to standard error; the run
  // ends with exit code 1 and assembles nothing.
  std::vector<std::string> lines = {what, kNoResultsAssembled};
  for (const char* name : {"plurimet.dbf", "plurimet.csv"}) {
    // Before this run's erase, they may be another run's that is still going.
    if (earlier_results_erased_ && files_.FILE_(name)) lines.push_back(std::string(name) + " is an earlier run's: it could not be erased.");
  }
  std::string report;
  for (const std::string& line : lines) {
    screen_.QOUT(line);
    report += "\r\n" + line;
  }
  throw ProcessQuit{1, report};
}

void Run::AssembleResults() {
  // The measure table, filled from the engine's results.
  At(120), areas_.DBSELECTAREA("1");
  At(121), files_.FERASE("temp.dbf");
  At(122), transfers_.SYS_DBCREATE("temp");
  AppendStructureRows(123, kMeasureRows, std::size(kMeasureRows));
  At(128), files_.FERASE("div.dbf");
  At(129), transfers_.SYS_DBCREATE("div_temp", "temp");
  At(130), delimited_.SYS_DBDELIM(false, "results2.txt");
  engine_input_hold_.reset();  // the engine's work is read: another run may use the engine input

  // The result table: the structure table emptied and given the result rows.
  At(131), areas_.DBUSEAREA(false, "temp");
  At(132), areas_.DBEVAL([this] { areas_.DBDELETE(); });
  At(133), areas_.SYS_DBPACK();
  At(134), areas_.DBGOTOP();
  AppendStructureRows(135, kResultRows, std::size(kResultRows));
  At(140), files_.FERASE("plurimet.dbf");
  At(141), transfers_.SYS_DBCREATE("plurimet", "temp");
  At(142), transfers_.SYS_DBAPP("div_temp");

  // The node table, one blank row per variable.
  At(143), areas_.DBSELECTAREA("5");
  At(144), files_.FERASE("temp.dbf");
  At(145), transfers_.SYS_DBCREATE("temp");
  AppendStructureRows(146, kNodeRows, std::size(kNodeRows));
  At(151), transfers_.SYS_DBCREATE("t_nodes", "temp");
  for (double k = 1; WithinCount(k); ++k) At(152), areas_.DBAPPEND();
  At(153), areas_.DBCLOSEALL();

  // Labels and vertex numbers.
  At(154), areas_.DBUSEAREA(false, "plurimet");
  At(155), areas_.DBSELECTAREA("2");
  At(156), areas_.DBUSEAREA(false, "t_nodes");
  while ((At(157), !areas_.EOF_())) {
    At(158);
    const std::int64_t k = areas_.RECNO();
    std::string label;
    At(159);
    if (files_.FILE_("labels.dbf")) {
      At(160), areas_.DBSELECTAREA("3");
      At(161), areas_.DBUSEAREA(false, "labels");
      At(162), areas_.DBGOTO(k);
      At(163);
      label = TRIM(areas_.FieldGet("label"));
    } else {
      At(164);
      label = "v" + std::to_string(k);
    }
    At(165), areas_.DBSELECTAREA("1");
    At(166), areas_.DBGOTO(k);
    At(167), areas_.FieldPut("LABEL", label);
    At(168), areas_.FieldPut("VERTEXNR", Number::Int(k));
    At(169), areas_.DBSELECTAREA("2");
    At(170), areas_.DBSKIP(1);
  }
}

void Run::ExportResults() {
  // The header file, written through the alternate output file.
  At(180), areas_.DBCLOSEALL();
  At(181), areas_.DBUSEAREA(false, "plurimet");
  At(182), files_.FERASE("plurimet.csv");
  At(183), files_.FERASE("plurimet.txt");
  At(184), rt_.alternate->SetFile("plurimet.txt", false);
  At(185), rt_.alternate->SetSwitch("on");
  At(186);
  std::string header;
  for (int c = 1; c <= areas_.FCOUNT(); ++c) {
    At(187), header += "\"" + RTrim(areas_.FIELDNAME(c)) + "\",";
  }
  At(188);
  if (!header.empty()) header.pop_back();
  header += "\r\n";
  At(189), screen_.QQOUT(header);
  At(190), rt_.alternate->SetFile("");
  const int header_error = rt_.alternate->write_error();
  At(191), rt_.alternate->SetSwitch("off");
  At(192), areas_.DBCLOSEALL();
  At(193), DropEndByte(files_, "plurimet.txt");

  // The result rows, joined to the header as plurimet.csv.
  At(194), areas_.DBUSEAREA(false, "plurimet");
  At(195), areas_.DBGOTOP();
  At(196), files_.FERASE("temp.txt");
  At(197), delimited_.SYS_DBDELIM(true, "temp.txt");
  // "copy plurimet.txt+temp.txt plurimet.csv", joined here on every
  // platform: each file whole up to its final end byte. The file appears
  // whole or not at all, already cut at its end (the final CR LF and end
  // byte), so that a cut or an earlier run's file never passes for this
  // run's result.
  At(198), result_file_failure_ = CopyJoined(files_, screen_, "plurimet.txt", "temp.txt", "plurimet.csv", header_error);
  At(199), areas_.DBCLOSEALL();
  At(200);

  // The label table, exported as it is.
  At(201), areas_.DBCLOSEALL();
  At(202);
  if (files_.FILE_("labels.dbf")) {
    At(203), areas_.DBUSEAREA(false, "labels");
    At(204), areas_.DBGOTOP();
    At(205), files_.FERASE("labels.txt");
    At(206), delimited_.SYS_DBDELIM(true, "labels.txt");
    At(207), areas_.DBCLOSEALL();
    At(208), TailCut(files_, "labels.txt");
    At(209), files_.SYS_COPYFILE("labels.txt", "labels.csv");
  }
}

void Run::End() {
  At(220), areas_.DBCLOSEALL();
  At(221), rt_.alternate->SetFile("");
  // A run whose result file was not made has failed, whatever else it made.
  if (!result_file_failure_.empty()) throw ProcessQuit{1, "\r\n" + result_file_failure_};
}

}  // namespace

void MAIN(Runtime& rt, const DriverSettings& settings) {
  ActiveOperation frame(rt.failures.stack(), "MAIN", kDriverModule);
  Run run(rt, settings);
  run.Start();
  run.Dialog();
  if (!run.ImportAndCheck()) return;  // the empty-column stop
  run.HandOff();
  run.AssembleResults();
  run.ExportResults();
  run.End();
}

}  // namespace pm::driver

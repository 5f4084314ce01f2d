/*
 * Checks how an error record becomes a message and how the answer to its report decides what the
 * failing operation does next. Failures passes the record to a scripted reporter, which keeps what
 * it saw, can run a callback during the report and then gives its prepared answers in order. The
 * record's flags say which answers are allowed. A forbidden answer, too deep a nesting or a
 * missing reporter ends in UnrecoverableFailure, and a report with no answer prepared ends in
 * ProcessQuit. The last test covers the stack of active operations.
 */
#include <gtest/gtest.h>

#include "core/failure_record.h"
#include "core/failures.h"
#include "core/process_end.h"
#include "tests/process/scripted_reporter.h"

namespace pm {
namespace {

using testing::ScriptedReporter;

TEST(FailuresGenericDescription, WholeTable) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Unknown error"}, {1, "Argument error"}, {2, "Bound error"}, {3, "String overflow"},
      {4, "Numeric overflow"}, {5, "Zero divisor"}, {6, "Numeric error"}, {7, "Syntax error"},
      {8, "Operation too complex"}, {11, "Memory low"}, {12, "Undefined function"},
      {13, "No exported method"}, {14, "Variable does not exist"}, {15, "Alias does not exist"},
      {16, "No exported variable"}, {17, "Illegal characters in alias"},
      {18, "Alias already in use"}, {20, "Create error"}, {21, "Open error"}, {22, "Close error"},
      {23, "Read error"}, {24, "Write error"}, {25, "Print error"},
      {30, "Operation not supported"}, {31, "Limit exceeded"}, {32, "Corruption detected"},
      {33, "Data type error"}, {34, "Data width error"}, {35, "Workarea not in use"},
      {36, "Workarea not indexed"}, {37, "Exclusive required"}, {38, "Lock required"},
      {39, "Write not allowed"}, {40, "Append lock failed"}, {41, "Lock failure"},
      {45, "Object destructor failure"}, {46, "array access"}, {47, "array assign"},
      {48, "array dimension"}, {49, "not an array"}, {50, "conditional"},
      // codes without a description
      {9, ""}, {10, ""}, {19, ""}, {26, ""}, {27, ""}, {28, ""}, {29, ""}, {42, ""}, {43, ""},
      {44, ""}, {51, ""}, {-1, ""},
  };
  // A code without a description gives an empty string, not the "Unknown error" of code 0; -1 and
  // 51 lie just outside the table at either end.
  for (const auto& c : cases) EXPECT_STREQ(GenericDescription(c.code), c.text) << c.code;
}

TEST(FailuresErrorMessage, Forms) {
  ErrorRecord open = MakeError("DBFNTX", kGenOpen, 1001);
  open.filename = "labels.dbf";
  open.operation = "DBUSEAREA";  // the file name wins
  EXPECT_EQ(ERRORMESSAGE(open), "Error DBFNTX/1001  Open error: labels.dbf");

  ErrorRecord var = MakeError("BASE", kGenNoVariable, 1003);
  var.operation = "LABEL";
  // Without a file name the operation follows the description.
  EXPECT_EQ(ERRORMESSAGE(var), "Error BASE/1003  Variable does not exist: LABEL");

  ErrorRecord bare = MakeError("DBCMD", kGenNotInUse, 2001);
  // With neither a file name nor an operation, the colon is left out too.
  EXPECT_EQ(ERRORMESSAGE(bare), "Error DBCMD/2001  Workarea not in use");

  ErrorRecord warning = MakeError("TERM", kGenWrite, 2013);
  warning.severity = kSeverityWarning;
  warning.subsystem.clear();
  EXPECT_EQ(ERRORMESSAGE(warning), "Warning ?\?\?/2013  Write error");
}

TEST(FailuresRaise, AnswersAllowedByTheRecord) {
  ScriptedReporter rep;
  Failures f(&rep);
  ErrorRecord e = MakeError("DBFNTX", kGenOpen, 1001);
  e.canretry = e.candefault = true;
  // For a record that allows both, true means retry and false means default. The same record is
  // raised three times, as a retrying caller would do.
  rep.answers = {true, true, false};
  EXPECT_EQ(f.Raise(e).action, RaiseAction::kRetry);
  EXPECT_EQ(f.Raise(e).action, RaiseAction::kRetry);
  EXPECT_EQ(f.Raise(e).action, RaiseAction::kDefault);
  // TRIES counts the reports of a retryable record, the reporter sees it raised.
  EXPECT_EQ(e.tries, 3);
  ASSERT_EQ(rep.seen.size(), 3u);
  // The reporter keeps a copy from each report, so the first still shows 1 after the record itself
  // has reached 3.
  EXPECT_EQ(rep.seen[0].tries, 1);
  EXPECT_EQ(rep.seen[2].tries, 3);

  ErrorRecord div = MakeError("BASE", kGenZeroDivisor, 1340);
  div.cansubstitute = true;
  // A substitute of zero is a valid answer and must come back as a value.
  rep.answers = {Number::Int(0)};
  RaiseResult r = f.Raise(div);
  EXPECT_EQ(r.action, RaiseAction::kSubstitute);
  ASSERT_TRUE(IsNumber(r.substitute));
  EXPECT_EQ(std::get<Number>(r.substitute).integer, 0);
  EXPECT_EQ(div.tries, 0);  // not retryable: TRIES stays
}

TEST(FailuresRaise, SubstituteTakesAnyAnswerIncludingLogicals) {
  ScriptedReporter rep;
  Failures f(&rep);
  ErrorRecord e = MakeError("BASE", kGenZeroDivisor, 1340);
  e.cansubstitute = true;
  // The record allows a substitute but no retry, so true is handed back as the value and is not
  // refused as a retry.
  rep.answers = {true};
  RaiseResult r = f.Raise(e);
  EXPECT_EQ(r.action, RaiseAction::kSubstitute);
  EXPECT_TRUE(std::get<bool>(r.substitute));
}

TEST(FailuresRaise, AnswerNotAllowedIsUnrecoverable9001) {
  struct Case {
    bool canretry, candefault;
    ReporterAnswer answer;
  } cases[] = {
      {false, true, true},             // retry without CANRETRY
      {true, false, false},            // default without CANDEFAULT
      {true, true, Number::Int(1)},    // a value without CANSUBSTITUTE
      {true, true, std::string("x")},  // likewise
      {true, true, Nil{}},
  };
  // Each round uses a new reporter and record, so neither answers nor TRIES carry over. Allowing
  // retry and default does not make other values acceptable, Nil included.
  for (const Case& c : cases) {
    ScriptedReporter rep;
    Failures f(&rep);
    ErrorRecord e = MakeError("DBFNTX", kGenOpen, 1001);
    e.canretry = c.canretry;
    e.candefault = c.candefault;
    rep.answers = {c.answer};
    try {
      f.Raise(e);
      // Reached only when Raise returns normally; without it a missing exception would let the
      // test pass.
      ADD_FAILURE() << "no failure";
    } catch (const UnrecoverableFailure& u) {
      EXPECT_EQ(u.number, 9001);
      EXPECT_EQ(u.text, "Error recovery failure");
    }
  }
}

TEST(FailuresRaise, QuitPassesThroughAndDepthRecovers) {
  ScriptedReporter rep;
  Failures f(&rep);
  ErrorRecord e = MakeError("BASE", kGenArgument, 1100);
  // No answer is prepared, so the report ends in a quit. The nesting count must drop during
  // unwinding too, or the chain below would pass the limit one level early.
  EXPECT_THROW(f.Raise(e), ProcessQuit);
  // Eight nested reports still work after the quit unwound the first one.
  int depth = 0;
  rep.during = [&](ErrorRecord&) {
    // The callback runs inside the report and raises the next record from there. The count
    // includes the current report, so the outer one and seven inner ones make eight.
    if (++depth < Failures::kMaxNesting) {
      ErrorRecord inner = MakeError("BASE", kGenArgument, 1100);
      inner.candefault = true;
      EXPECT_EQ(f.Raise(inner).action, RaiseAction::kDefault);
    }
  };
  // One answer for each level; all of them ask for the default.
  rep.answers.assign(Failures::kMaxNesting, false);
  ErrorRecord outer = MakeError("BASE", kGenArgument, 1100);
  outer.candefault = true;
  EXPECT_EQ(f.Raise(outer).action, RaiseAction::kDefault);
  EXPECT_EQ(depth, Failures::kMaxNesting);
}

TEST(FailuresRaise, NinthNestedReportIsUnrecoverable9003) {
  ScriptedReporter rep;
  Failures f(&rep);
  int reports = 0;
  // This callback has no stopping condition, so it nests until Raise itself refuses. The ninth
  // call throws before reaching the reporter, which is why only eight reports are counted, and the
  // exception then unwinds through all the open ones.
  rep.during = [&](ErrorRecord&) {
    ++reports;
    ErrorRecord inner = MakeError("BASE", kGenArgument, 1100);
    inner.candefault = true;
    f.Raise(inner);
  };
  ErrorRecord e = MakeError("BASE", kGenArgument, 1100);
  try {
    f.Raise(e);
    ADD_FAILURE() << "no failure";
  } catch (const UnrecoverableFailure& u) {
    EXPECT_EQ(u.number, 9003);
    EXPECT_EQ(u.text, "Too many recursive error handler calls");
  }
  EXPECT_EQ(reports, Failures::kMaxNesting);
  // The depth is back to zero: a plain report works again.
  rep.during = nullptr;
  rep.answers = {false};
  ErrorRecord again = MakeError("BASE", kGenArgument, 1100);
  again.candefault = true;
  EXPECT_EQ(f.Raise(again).action, RaiseAction::kDefault);
}

TEST(FailuresRaise, WithoutReporterIsUnrecoverable) {
  Failures f;
  ErrorRecord e = MakeError("DBFNTX", kGenOpen, 1001);
  e.filename = "x.dbf";
  try {
    f.Raise(e);
    ADD_FAILURE() << "no failure";
  } catch (const UnrecoverableFailure& u) {
    EXPECT_EQ(u.number, 9001);
    // The number is the same as for a forbidden answer, but here the text carries the message of
    // the original error, which would otherwise go unseen.
    EXPECT_NE(u.text.find("Error DBFNTX/1001  Open error: x.dbf"), std::string::npos);
  }
}

TEST(FailuresRaiseArgumentError, OffersOnlyQuit) {
  ScriptedReporter rep;
  Failures f(&rep);
  // With no recovery flag set, neither retry, default nor substitute would be accepted.
  EXPECT_THROW(RaiseArgumentError(f, "TRIM", 1100), ProcessQuit);
  ASSERT_EQ(rep.seen.size(), 1u);
  const ErrorRecord& r = rep.seen[0];
  EXPECT_EQ(rep.messages[0], "Error BASE/1100  Argument error: TRIM");
  EXPECT_FALSE(r.canretry || r.candefault || r.cansubstitute);
  EXPECT_EQ(r.severity, kSeverityError);
  EXPECT_EQ(r.gencode, kGenArgument);
}

TEST(FailuresCallStack, InnermostFirstWithLines) {
  Failures f;
  ActiveOperation main_op(f.stack(), "MAIN");
  f.stack().SetLine(12);
  {
    ActiveOperation inner(f.stack(), "DBUSEAREA");
    auto frames = f.stack().InnermostFirst();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].name, "DBUSEAREA");
    EXPECT_EQ(frames[0].line, 0);
    EXPECT_EQ(frames[1].name, "MAIN");
    EXPECT_EQ(frames[1].line, 12);
  }
  // The inner operation removed its entry when its scope closed, so only MAIN is left.
  EXPECT_EQ(f.stack().InnermostFirst().size(), 1u);
}

}  // namespace
}  // namespace pm

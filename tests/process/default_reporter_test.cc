/*
 * Feeds error records through Failures::Raise to a DefaultReporter and checks what comes back.
 * Some records are settled without a box, by substituting 0, retrying or taking the default; the
 * others open a choice box on the in-memory console, and the answer becomes the action or, for
 * Quit, a ProcessQuit that carries the exit code and the report. Keys for a box are queued
 * beforehand, because Raise does not return while the box is open.
 */
#include "process/default_reporter.h"

#include <gtest/gtest.h>

#include "core/process_end.h"
#include "tests/process/console_fixture.h"

namespace pm {
namespace {

using testing::ConsoleFixture;

// The base class is built first, so screen, keyboard and failures exist when reporter takes them.
// The constructor then registers it, and from there f.failures.Raise ends up in reporter.
struct ReporterFixture : ConsoleFixture {
  DefaultReporter reporter{screen, keyboard, failures};
  ReporterFixture() { failures.SetReporter(&reporter); }
};

ErrorRecord Open(int oscode, bool canretry, bool candefault) {
  ErrorRecord e = MakeError("DBFNTX", kGenOpen, 1001);
  e.filename = "x.dbf";
  e.oscode = oscode;
  e.canretry = canretry;
  e.candefault = candefault;
  return e;
}

TEST(ProcessDefaultReporter, SilentCases) {
  ErrorRecord zero = MakeError("BASE", kGenZeroDivisor, 1340);
  zero.cansubstitute = true;
  ErrorRecord lock = MakeError("DBCMD", kGenLockFailure, 1021);
  lock.canretry = true;
  ErrorRecord append = MakeError("DBCMD", kGenAppendLock, 1024);
  append.candefault = true;
  const struct {
    const char* name;
    ErrorRecord record;
    RaiseAction action;
    bool neterr;
  } cases[] = {
      {"zero divisor gives 0", zero, RaiseAction::kSubstitute, false},
      {"lock failure retries", lock, RaiseAction::kRetry, false},
      {"open error 32 defaults", Open(32, true, true), RaiseAction::kDefault, true},
      {"append lock defaults", append, RaiseAction::kDefault, true},
  };
  // Each case is copied because cases is const and Raise works on a record it can change, as the
  // count in tries shows.
  for (auto c : cases) {
    ReporterFixture f;  // no keys: showing the box would end in a quit
    RaiseResult r = f.failures.Raise(c.record);
    EXPECT_EQ(r.action, c.action) << c.name;
    EXPECT_EQ(f.failures.neterr(), c.neterr) << c.name;
    EXPECT_EQ(f.idle_steps_run(), 0u) << c.name;
    if (c.action == RaiseAction::kSubstitute) {
      ASSERT_TRUE(IsNumber(r.substitute));
      EXPECT_EQ(std::get<Number>(r.substitute).integer, 0);
    }
  }
}

TEST(ProcessDefaultReporter, NotSilentWithoutTheAllowingFlag) {
  // The same codes without the flag that settles them are shown and quit.
  ErrorRecord lock = MakeError("DBCMD", kGenLockFailure, 1021);
  // Retry alone does not settle code 32: the same record with candefault set is answered silently
  // in SilentCases, and here it must show the box.
  ErrorRecord in_use = Open(32, true, false);
  for (ErrorRecord* e : {&lock, &in_use}) {
    ReporterFixture f;
    f.TypeWhenIdle("q");
    EXPECT_THROW(f.failures.Raise(*e), ProcessQuit);
    EXPECT_EQ(f.idle_steps_run(), 1u);
    EXPECT_FALSE(f.failures.neterr());
  }
}

TEST(ProcessDefaultReporter, ChoicesPerRecord) {
  EXPECT_EQ(ReporterChoices(Open(2, true, true)), (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_EQ(ReporterChoices(Open(2, true, false)), (std::vector<std::string>{"Quit", "Retry"}));
  // Default is the third entry when Retry is offered too, and the second here. The box answers
  // with a position, so that number means something only together with this list.
  EXPECT_EQ(ReporterChoices(Open(2, false, true)), (std::vector<std::string>{"Quit", "Default"}));
  ErrorRecord arg = MakeError("BASE", kGenArgument, 1100);
  EXPECT_EQ(ReporterChoices(arg), (std::vector<std::string>{"Quit"}));
  EXPECT_EQ(ReporterBoxText(Open(2, true, true)), "Error DBFNTX/1001  Open error: x.dbf;(DOS Error 2)");
  EXPECT_EQ(ReporterBoxText(arg), "Error BASE/1100  Argument error");
}

TEST(ProcessDefaultReporter, AnswersFromTheBox) {
  ReporterFixture f;
  ErrorRecord e = Open(2, true, true);
  f.TypeWhenIdle("r");
  EXPECT_EQ(f.failures.Raise(e).action, RaiseAction::kRetry);
  // Esc shows the same box again; the failure cannot be passed over with it.
  int boxes = 0;
  // Esc and d are typed in one step but 500 ms apart, so they do not join into an Alt key. The
  // step runs once, so boxes stays 1 although the box comes up twice.
  f.OnIdle([&] {
    ++boxes;
    f.Type("\x1B");
    f.TypeLater("d");
  });
  EXPECT_EQ(f.failures.Raise(e).action, RaiseAction::kDefault);
  EXPECT_EQ(e.tries, 2);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(f.env.Stderr(), "");
}

TEST(ProcessDefaultReporter, BoxShowsTheOsCodeOnASecondLine) {
  ReporterFixture f;
  ErrorRecord e = Open(2, true, true);
  std::string row10, row11;
  f.OnIdle([&] {
    for (int c = 0; c < 80; ++c) {
      row10 += static_cast<char>(f.screen.At(10, c).ch);
      row11 += static_cast<char>(f.screen.At(11, c).ch);
    }
    f.Type("d");
  });
  f.failures.Raise(e);
  EXPECT_NE(row10.find("Error DBFNTX/1001  Open error: x.dbf"), std::string::npos) << row10;
  EXPECT_NE(row11.find("(DOS Error 2)"), std::string::npos) << row11;
}

TEST(ProcessDefaultReporter, QuitWritesTheReportAndTheCalledFromLines) {
  ReporterFixture f;
  ActiveOperation main_op(f.failures.stack(), "MAIN");
  f.failures.stack().SetLine(17);
  ErrorRecord e = MakeError("BASE", kGenNoVariable, 1003);
  e.operation = "LABEL";
  e.canretry = true;
  f.TypeWhenIdle("q");
  try {
    f.failures.Raise(e);
    ADD_FAILURE() << "no quit";
  } catch (const ProcessQuit& q) {
    EXPECT_EQ(q.exit_code, 1);
    // The reporter's own operations are not listed: the lines start where
    // the failure was raised.
    EXPECT_EQ(q.report, "\r\nError BASE/1003  Variable does not exist: LABEL\r\nCalled from MAIN(17)  ");
  }
  EXPECT_EQ(f.env.Stderr(), "") << "the end sequence writes the report";
}

TEST(ProcessDefaultReporter, QuitAppendsTheOsCodeAfterABlank) {
  ReporterFixture f;
  ActiveOperation main_op(f.failures.stack(), "MAIN");
  // The line number goes to the innermost operation, so 3 has to be set before DBUSEAREA starts.
  // The report, innermost first, then reads DBUSEAREA(0), MAIN(3).
  f.failures.stack().SetLine(3);
  ActiveOperation use(f.failures.stack(), "DBUSEAREA");
  ErrorRecord e = Open(2, true, true);
  f.TypeWhenIdle("Q");
  try {
    f.failures.Raise(e);
    ADD_FAILURE() << "no quit";
  } catch (const ProcessQuit& q) {
    EXPECT_EQ(q.report,
              "\r\nError DBFNTX/1001  Open error: x.dbf (DOS Error 2)"
              "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(3)  ");
  }
}

TEST(ProcessDefaultReporter, NestedReportsStopAtTheLimit) {
  // A reporter whose box raises again (as a failing redraw would) reaches
  // the ninth report: unrecoverable 9003.
  ReporterFixture f;
  int shown = 0;
  // The step queues a copy of itself before it raises, because that Raise does not come back: its
  // box finds no key and runs the next copy. The first Raise is report 1 and step n raises report
  // n + 1, so the ninth comes from step 8.
  std::function<void()> nest = [&] {
    ++shown;
    ErrorRecord inner = MakeError("TERM", kGenWrite, 2013);
    inner.candefault = true;
    f.OnIdle(nest);
    f.failures.Raise(inner);
  };
  f.OnIdle(nest);
  ErrorRecord e = MakeError("TERM", kGenWrite, 2013);
  e.candefault = true;
  try {
    f.failures.Raise(e);
    ADD_FAILURE() << "no failure";
  } catch (const UnrecoverableFailure& u) {
    EXPECT_EQ(u.number, 9003);
  }
  EXPECT_EQ(shown, Failures::kMaxNesting);
}

}  // namespace
}  // namespace pm

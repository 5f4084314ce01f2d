// The process start and its three ends on the in-memory environment.
#include "process/runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "core/process_end.h"
#include "platform/testing/env_wrapper.h"
#include "platform/testing/mem_console.h"
#include "platform/testing/mem_env.h"
#include "process/unrecoverable_report.h"

namespace pm {
namespace {

std::string ReadAll(platform::MemEnv& env, const std::string& name) {
  int code = 0;
  auto file = env.Open(name, platform::OpenOptions{}, &code);
  if (!file) return "";
  std::string all;
  char buf[512];
  for (;;) {
    platform::IoResult r = file->Read(buf, sizeof buf);
    if (r.bytes == 0) break;
    all.append(buf, r.bytes);
  }
  return all;
}

// Raises the missing-field failure from MAIN at statement 17.
void RaiseMissingField(Runtime& rt) {
  ErrorRecord e = MakeError("BASE", kGenNoVariable, 1003);
  e.operation = "LABEL";
  e.canretry = true;
  rt.failures.Raise(e);
}

TEST(ProcessRuntime, StartUpState) {
  platform::MemEnv env;
  bool ran = false;
  const int code = RunProcess(env, [&](Runtime& rt) {
    ran = true;
    EXPECT_TRUE(env.mem_terminal().raw());
    EXPECT_TRUE(env.handlers_installed());
    EXPECT_EQ(rt.failures.reporter(), rt.reporter.get());
    ASSERT_NE(rt.screen, nullptr);
    EXPECT_EQ(rt.screen->Rows(), 25);
    EXPECT_EQ(rt.screen->Cols(), 80);
    EXPECT_EQ(rt.screen->At(0, 0), console::Cell{});
    EXPECT_EQ(rt.screen->CursorShape(), console::kCursorNormal);
    EXPECT_TRUE(rt.getlist.empty());
    EXPECT_TRUE(rt.settings.cancel);
    EXPECT_FALSE(rt.settings.alternate);
    EXPECT_EQ(rt.settings.color, "W/N,N/W,N/N,N/N,N/W");
    EXPECT_TRUE(rt.areas && rt.transfers && rt.files && rt.delimited && rt.alternate);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(env.mem_terminal().raw());
  EXPECT_EQ(env.Stderr(), "");
}

// An environment that notes whether the signal handlers were in place when
// the console was first asked for, and that can raise a signal at that
// moment: a break, a terminate signal or a console close that lands while
// the console is being taken.
class FirstTouchEnv final : public platform::EnvWrapper {
 public:
  explicit FirstTouchEnv(platform::MemEnv& target) : EnvWrapper(target), mem_(target) {}
  platform::Console& console() override {
    if (!touched_) {
      touched_ = true;
      handlers_at_first_touch_ = mem_.handlers_installed();
      if (on_first_touch_) on_first_touch_();
    }
    return EnvWrapper::console();
  }
  std::function<void()> on_first_touch_;
  bool handlers_at_first_touch_ = false;

 private:
  platform::MemEnv& mem_;
  bool touched_ = false;
};

TEST(ProcessRuntime, SignalHandlersComeBeforeTheConsoleIsTouched) {
  platform::MemEnv mem;
  FirstTouchEnv env(mem);
  // A terminate signal in that moment ends the run at its first safe point,
  // with the terminal given back.
  env.on_first_touch_ = [&] {
    if (mem.handlers_installed()) mem.RaiseTerminate();
  };
  bool polled = false;
  const int code = RunProcess(env, [&](Runtime& rt) {
    rt.Poll();
    polled = true;
  });
  EXPECT_TRUE(env.handlers_at_first_touch_);
  EXPECT_FALSE(polled);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(mem.mem_terminal().raw());
}

TEST(ProcessRuntime, QuitEndsWithOneAndNothingAfterRuns) {
  platform::MemEnv env;
  env.mem_terminal().SetOnIdle([&] { env.mem_terminal().PushInput("q"); });
  bool after = false;
  const int code = RunProcess(env, [&](Runtime& rt) {
    ActiveOperation main_op(rt.failures.stack(), "MAIN");
    rt.failures.stack().SetLine(17);
    RaiseMissingField(rt);
    after = true;
  });
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(after);
  EXPECT_FALSE(env.mem_terminal().raw());
  EXPECT_EQ(env.Stderr(), "\r\nError BASE/1003  Variable does not exist: LABEL\r\nCalled from MAIN(17)  ");
}

TEST(ProcessRuntime, CancelKeyEndsWithZero) {
  platform::MemEnv env;
  env.mem_terminal().PushInput("\x1B" "c");  // Alt+C
  const int code = RunProcess(env, [&](Runtime& rt) {
    ActiveOperation main_op(rt.failures.stack(), "MAIN");
    rt.failures.stack().SetLine(4);
    rt.keyboard->WaitKey();
    ADD_FAILURE() << "went on after the cancel key";
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(env.Stderr().find("Cancelled at: MAIN (4)"), std::string::npos) << env.Stderr();
  EXPECT_FALSE(env.mem_terminal().raw());
}

TEST(ProcessRuntime, TerminateSignalEndsWithOneAtThePoll) {
  platform::MemEnv env;
  int polls = 0;
  const int code = RunProcess(env, [&](Runtime& rt) {
    for (;;) {
      if (++polls == 3) env.RaiseTerminate();
      rt.Poll();
      ASSERT_LT(polls, 10);
    }
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(env.mem_terminal().raw());
}

TEST(ProcessRuntime, UnrecoverableFailuresAreReportedAndLogged) {
  const struct {
    const char* name;
    std::function<void()> fail;
    std::string line;
  } cases[] = {
      {"9001", [] { throw UnrecoverableFailure{9001, "Error recovery failure"}; },
       "Unrecoverable error 9001: Error recovery failure"},
      {"memory", [] { throw std::bad_alloc(); },
       "Unrecoverable error 9006: Memory exhausted: the C++ allocator (operator new) failed"},
  };
  for (const auto& c : cases) {
    platform::MemEnv env;
    env.SetNow({{2026, 12, 15}, 3, 4, 5});
    env.SetExecutablePath("/opt/pm/plurimet-console");
    const int code = RunProcess(env, [&](Runtime& rt) {
      ActiveOperation main_op(rt.failures.stack(), "MAIN", "plurimet");
      rt.failures.stack().SetLine(9);
      ActiveOperation inner(rt.failures.stack(), "SYS_DBAPP");
      c.fail();
    });
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_FALSE(env.mem_terminal().raw()) << c.name;
    EXPECT_EQ(env.Stderr(), "\r\n" + c.line + "\r\nCalled from __DBAPP(0)\r\nCalled from MAIN(9) in plurimet\r\n")
        << c.name;
    EXPECT_EQ(ReadAll(env, kUnrecoverableLogName),
              "Application Internal Error - /opt/pm/plurimet-console\nTerminated at: 2026.12.15 03:04:05\n" +
                  c.line + "\nCalled from __DBAPP(0)\nCalled from MAIN(9) in plurimet\n" + std::string(72, '-') +
                  "\n")
        << c.name;
  }
}

// Every way of ending closes the tables complete (header with the record
// count, end byte) and the alternate output file with its end byte.
TEST(ProcessRuntime, EveryEndClosesTablesAndTheAlternateFile) {
  const struct {
    const char* name;
    std::function<void(platform::MemEnv&, Runtime&)> end;
    int code;
  } cases[] = {
      {"normal end", [](platform::MemEnv&, Runtime&) {}, 0},
      {"quit in the box",
       [](platform::MemEnv& env, Runtime& rt) {
         env.mem_terminal().PushInput("q");
         RaiseMissingField(rt);
       },
       1},
      {"cancel key",
       [](platform::MemEnv& env, Runtime& rt) {
         env.mem_terminal().PushInput("\x1B" "c");
         rt.keyboard->WaitKey();
       },
       0},
      {"terminate signal",
       [](platform::MemEnv& env, Runtime& rt) {
         env.RaiseTerminate();
         rt.Poll();
       },
       1},
      {"unrecoverable", [](platform::MemEnv&, Runtime&) { throw UnrecoverableFailure{9001, "Error recovery failure"}; },
       1},
      {"memory", [](platform::MemEnv&, Runtime&) { throw std::bad_alloc(); }, 1},
  };
  for (const auto& c : cases) {
    platform::MemEnv env;
    const int code = RunProcess(env, [&](Runtime& rt) {
      ActiveOperation main_op(rt.failures.stack(), "MAIN");
      ASSERT_TRUE(rt.transfers->DBCREATE("t.dbf", {{"V1", 'N', 5, 0, 0}}));
      for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rt.areas->DBAPPEND());
        rt.areas->FieldPut("V1", Number::Int(i));
      }
      rt.alternate->SetFile("alt");
      rt.alternate->SetSwitch("on");
      rt.settings.alternate = true;
      rt.screen->QOUT("line");
      c.end(env, rt);
    });
    EXPECT_EQ(code, c.code) << c.name;
    const std::string dbf = ReadAll(env, "t.dbf");
    ASSERT_GE(dbf.size(), 32u) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(dbf[4]), 3) << c.name;  // record count
    const std::size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    const std::size_t record = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
    EXPECT_EQ(dbf.size(), header + 3 * record + 1) << c.name;
    EXPECT_EQ(dbf.back(), '\x1A') << c.name;
    const std::string alt = ReadAll(env, "alt.txt");
    EXPECT_EQ(alt, "\r\nline\x1A") << c.name;
    EXPECT_FALSE(env.mem_terminal().raw()) << c.name;
  }
}

TEST(ProcessRuntime, LogIsAppended) {
  platform::MemEnv env;
  for (int i = 0; i < 2; ++i) {
    RunProcess(env, [](Runtime&) { throw UnrecoverableFailure{9003, "Too many recursive error handler calls"}; });
  }
  const std::string log = ReadAll(env, kUnrecoverableLogName);
  EXPECT_EQ(log.find("Application Internal Error"), 0u);
  EXPECT_NE(log.find("Application Internal Error", 1), std::string::npos);
}

TEST(ProcessRuntime, NoTerminalIsUnrecoverable10001) {
  const struct {
    bool is_terminal;
    int raw_error;
    const char* text;
  } cases[] = {
      {false, 0, "Can't allocate console"},
      {true, 5, "Can't allocate console (input)"},
  };
  for (const auto& c : cases) {
    platform::MemEnv env;
    env.mem_terminal().SetIsTerminal(c.is_terminal);
    env.mem_terminal().SetRawModeError(c.raw_error);
    bool ran = false;
    EXPECT_EQ(RunProcess(env, [&](Runtime&) { ran = true; }), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(env.Stderr(), std::string("\r\nUnrecoverable error 10001: ") + c.text + "\r\n");
    EXPECT_FALSE(env.mem_terminal().raw());
  }
}

// An environment whose console can be read, as on Windows.
class ReadableConsoleEnv final : public platform::EnvWrapper {
 public:
  explicit ReadableConsoleEnv(platform::Env& target) : EnvWrapper(target) {}
  platform::Console& console() override { return console_; }
  platform::MemConsole& mem_console() { return console_; }

 private:
  platform::MemConsole console_{25, 80};
};

TEST(ProcessRuntime, AtStartUpAReadableConsoleGivesTheModelItsCells) {
  platform::MemEnv base;
  ReadableConsoleEnv env(base);
  for (int c = 0; c < 6; ++c) env.mem_console().Put(2, c, platform::ConsoleCell{static_cast<unsigned char>("C:\\>go"[c]), 0x07});
  env.mem_console().cursor.row = 3;
  env.mem_console().cursor.col = 0;
  bool ran = false;
  RunProcess(env, [&](Runtime& rt) {
    ran = true;
    EXPECT_TRUE(env.mem_console().acquired());
    EXPECT_EQ(rt.screen->At(2, 3), (console::Cell{'>', 0x07}));
    EXPECT_EQ(rt.screen->ROW(), 3);
    EXPECT_EQ(rt.screen->COL(), 0);
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(env.mem_console().acquired());
  EXPECT_EQ(env.mem_console().left_at, 3);  // the cursor's own line, empty
}

// A console whose window closes with the program (a double-click start):
// every end the user can meet waits for a key, after the last screen and
// the report and before the console is given back; a close of the window
// (a terminate request) does not.
TEST(ProcessRuntime, AConsoleThatClosesWithTheProgramWaitsForAKeyAtTheEnd) {
  const struct {
    const char* name;
    std::function<void(Runtime&, platform::MemEnv&, platform::MemConsole&)> run;
    int code;
    bool holds;
  } cases[] = {
      {"normal end", [](Runtime&, platform::MemEnv&, platform::MemConsole&) {}, 0, true},
      {"Alt+C",
       [](Runtime& rt, platform::MemEnv&, platform::MemConsole& console) {
         console.input.push_back(platform::ConsoleInput{302, 0, 0});
         rt.keyboard->WaitKey();
       },
       0, true},
      {"Quit", [](Runtime&, platform::MemEnv&, platform::MemConsole&) { throw ProcessQuit{1, "Called from MAIN(3)"}; },
       1, true},
      {"unrecoverable failure",
       [](Runtime&, platform::MemEnv&, platform::MemConsole&) {
         throw UnrecoverableFailure{9003, "Too many recursive error handler calls"};
       },
       1, true},
      {"window closed",
       [](Runtime& rt, platform::MemEnv& mem, platform::MemConsole&) {
         mem.RaiseTerminate();
         rt.Poll();
       },
       1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemEnv mem;
    ReadableConsoleEnv env(mem);
    env.mem_console().closes_with_program = true;
    EXPECT_EQ(RunProcess(env, [&](Runtime& rt) { c.run(rt, mem, env.mem_console()); }), c.code);
    if (!c.holds) {
      EXPECT_TRUE(env.mem_console().holds.empty());
      continue;
    }
    ASSERT_EQ(env.mem_console().holds.size(), 1u);
    EXPECT_EQ(env.mem_console().holds[0].notice, "Press any key to close this window . . . ");
    EXPECT_TRUE(env.mem_console().holds[0].while_acquired);
    EXPECT_GE(env.mem_console().left_at, 0);  // below the last screen
    EXPECT_FALSE(env.mem_console().acquired());
  }
}

}  // namespace
}  // namespace pm

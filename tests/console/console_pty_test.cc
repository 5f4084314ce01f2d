// The console on a real pseudo-terminal: keys typed at the demo program come
// back as codes on its screen, and every end leaves the terminal in the mode
// it started in.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/pty_process.h"

namespace {

using pm::testing::PtyOptions;
using pm::testing::PtyProcess;

PtyOptions DemoOptions(std::vector<std::string> args = {}) {
  PtyOptions options;
  options.argv = {CONSOLE_DEMO_PATH};
  for (auto& a : args) options.argv.push_back(std::move(a));
  options.rows = 24;
  options.cols = 80;
  return options;
}

// Types bytes and waits for the line "key <code>" they should bring.
void ExpectKey(PtyProcess& demo, std::string_view bytes, int code) {
  demo.Send(bytes);
  const std::string line = "key " + std::to_string(code);
  EXPECT_TRUE(demo.WaitFor([&](const pm::testing::VtScreen& s) {
    return s.RowText(s.cursor_row()).rfind(line + " ", 0) == 0;
  })) << line << "\n" << demo.screen().Text();
}

TEST(ConsolePty, KeysShowAsCodesAndAltCEndsWithCancelLines) {
  PtyProcess demo(DemoOptions());
  ASSERT_TRUE(demo.started()) << demo.error();
  ASSERT_TRUE(demo.WaitForText("console demo")) << demo.screen().Text();
  // The title is in bright white on blue; the rest of the screen was cleared.
  EXPECT_EQ(demo.screen().At(0, 0).attr, 31);
  EXPECT_EQ(demo.screen().At(5, 5), (pm::testing::VtCell{' ', 7}));

  ExpectKey(demo, "a", 'a');
  ExpectKey(demo, "\x1B[A", 5);
  ExpectKey(demo, "\x1BOP", 28);
  ExpectKey(demo, "\x1B[24;5~", -45);
  ExpectKey(demo, "\x03", 3);      // Ctrl+C is a key, not a signal
  ExpectKey(demo, "\x1A", 26);     // so is Ctrl+Z
  ExpectKey(demo, "\x1B[Z", 271);
  ExpectKey(demo, "\x1B", 27);     // a lone Esc, after the short wait
  ExpectKey(demo, "\xC3\xA9", 130);
  EXPECT_FALSE(demo.screen().alternate_screen_used());

  demo.Send("\x1B" "c");
  const auto end = demo.WaitExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 0);
  EXPECT_EQ(demo.Stderr(), "\r\nCancelled at: MAIN (7) in console_demo\r\n");
  EXPECT_TRUE(pm::testing::IsCookedMode(demo.Mode()));
  // The last screen stays, the cursor shown below it.
  EXPECT_TRUE(demo.screen().Contains("key 27"));
  EXPECT_TRUE(demo.screen().cursor_visible());
}

TEST(ConsolePty, ScreenScrollsAtTheLastRow) {
  PtyOptions options = DemoOptions();
  options.rows = 6;
  PtyProcess demo(options);
  ASSERT_TRUE(demo.started()) << demo.error();
  ASSERT_TRUE(demo.WaitForText("console demo"));
  for (char ch = 'a'; ch <= 'h'; ++ch) ExpectKey(demo, std::string(1, ch), ch);
  EXPECT_EQ(demo.screen().RowText(5).substr(0, 7), "key 104");
  EXPECT_EQ(demo.screen().RowText(0).substr(0, 6), "key 99");
  demo.Send("\x1B" "c");
  ASSERT_TRUE(demo.WaitExit().has_value());
}

TEST(ConsolePty, SignalsEndTheProgramAndRestoreTheTerminal) {
  struct Case {
    int signal_number;
    int exit_code;
    bool cancel_lines;
  } cases[] = {{SIGINT, 0, true}, {SIGTERM, 1, false}, {SIGHUP, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    PtyProcess demo(DemoOptions());
    ASSERT_TRUE(demo.started()) << demo.error();
    ASSERT_TRUE(demo.WaitForText("console demo"));
    demo.Signal(c.signal_number);
    const auto end = demo.WaitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, c.exit_code);
    EXPECT_EQ(demo.Stderr().find("Cancelled at: MAIN (7)") != std::string::npos, c.cancel_lines)
        << demo.Stderr();
    EXPECT_TRUE(pm::testing::IsCookedMode(demo.Mode()));
  }
}

TEST(ConsolePty, MouseReportingOnlyWhenAsked) {
  PtyProcess demo(DemoOptions({"--mouse"}));
  ASSERT_TRUE(demo.started()) << demo.error();
  ASSERT_TRUE(demo.WaitForText("console demo"));
  ASSERT_TRUE(demo.WaitFor([](const pm::testing::VtScreen& s) { return s.mouse_reporting(); }));
  demo.Send("\x1B[<0;12;4M\x1B[<0;12;4m");
  EXPECT_TRUE(demo.WaitForText("mouse 3 11")) << demo.screen().Text();
  demo.Send("\x1B" "c");
  ASSERT_TRUE(demo.WaitExit().has_value());
  EXPECT_FALSE(demo.screen().mouse_reporting());
}

}  // namespace

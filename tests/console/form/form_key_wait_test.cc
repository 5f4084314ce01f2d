// The key wait: its prompt line, the echo of a character key and the empty
// result of every other key.
#include <string>

#include <gtest/gtest.h>

#include "console/key_wait.h"
#include "tests/console/form/form_test_terminal.h"

namespace pm::console {
namespace {

struct WaitCase {
  const char* key;
  const char* result;
};

TEST(FormKeyWait, EchoesOnlyCharacterKeys) {
  const WaitCase cases[] = {
      {"q", "q"},
      {" ", " "},
      {"\xC3\xA9", "\x82"},  // UTF-8 e-acute arrives as its code-page-437 byte
      {kEnter, ""},
      {kUp, ""},
      {kEsc, ""},
      {kCtrlC, ""},
  };
  for (const auto& w : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(w.key)));
    ScriptedConsole c;
    c.screen.SETPOS(5, 3);
    c.Script({w.key});
    EXPECT_EQ(SYS_WAIT(c.screen, c.keyboard), w.result);
    EXPECT_TRUE(c.ScriptDone());
    // CR LF, then the prompt from column 0 of the next row.
    EXPECT_EQ(c.Text(6, 0, 28), "Press any key to continue...");
    const std::string after = c.Text(6, 28, 2);
    EXPECT_EQ(after, std::string(*w.result ? w.result : " ") + " ");
    EXPECT_EQ(c.Text(5, 3, 10), std::string(10, ' '));  // the row it started on is untouched
  }
}

TEST(FormKeyWait, KeyTypedBeforeThePromptEndsTheWaitAtOnce) {
  ScriptedConsole c;
  c.screen.SETPOS(24, 0);
  c.env.mem_terminal().PushInput("z");
  c.Script({});
  EXPECT_EQ(SYS_WAIT(c.screen, c.keyboard, "Go on?"), "z");
  EXPECT_TRUE(c.seen.empty());
  // On the last row the prompt line scrolls the screen up by one.
  EXPECT_EQ(c.Text(24, 0, 7), "Go on?z");
}

}  // namespace
}  // namespace pm::console

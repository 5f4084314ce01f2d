// The check of results2.txt before it is assembled: one line per variable,
// and no value that is text instead of a number; what the import itself
// accepts stays accepted.
#include "driver/results_check.h"

#include <gtest/gtest.h>

#include <string>

namespace pm::driver {
namespace {

const std::string kLine = "0.123456789,0.5,1.25,0.2,0.4,0.69,0.75,0.33,0.1,0.05,6,2";

TEST(ResultsCheckTest, AcceptsWhatTheEngineWritesAndWhatTheImportReads) {
  const std::string cases[] = {
      kLine + "\r\n" + kLine + "\r\n" + kLine + "\r\n",
      kLine + "\r\n" + kLine + "\r\n" + kLine,             // no final line end
      kLine + "\n" + kLine + "\n" + kLine + "\n\x1A",       // LF line ends, a final end byte
      "1,,3\r\n0.5,0.25\r\n" + kLine + ",13,fourteen\r\n",  // empty value, short line, values past the twelfth
      "1.5E-3,-.5,+4, 7 ,\"2.5\",12abc\r\n1\r\n2\r\n",       // exponent, signs, blanks, quotes, trailing text
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(CheckEngineResults(text, 3), std::nullopt) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(CheckEngineResults("", 0), std::nullopt);
}

TEST(ResultsCheckTest, NamesTheFileAndTheFirstBadLine) {
  struct Case {
    std::string text;
    std::string what;
  };
  const Case cases[] = {
      {kLine + "\r\n" + kLine + "\r\n", "results2.txt ends after line 2 of the 3 variables."},
      {"", "results2.txt ends after line 0 of the 3 variables."},
      {"mat\x1A", "results2.txt, line 1: value 1, \"mat\", is not a number."},  // the placeholder
      {kLine + "\r\n" + kLine + "\r\n" + kLine + "\r\n" + kLine + "\r\n",
       "results2.txt, line 4: more lines than the 3 variables."},
      {kLine + "\r\n0.1,nan,1,0,0,0,1,0,0,0,4,1\r\n" + kLine + "\r\n",
       "results2.txt, line 2: value 2, \"nan\", is not a number."},
      {kLine + "\r\n" + kLine + "\r\n1,2,3,4,5,6,7,8,9,10,-inf,1\r\n",
       "results2.txt, line 3: value 11, \"-inf\", is not a number."},
      {kLine + "\r\n\r\n" + kLine + "\r\n", "results2.txt, line 2: an empty line."},
      {"-,1\r\n" + kLine + "\r\n" + kLine + "\r\n", "results2.txt, line 1: value 1, \"-\", is not a number."},
      {"**********,1\r\n" + kLine + "\r\n" + kLine + "\r\n",
       "results2.txt, line 1: value 1, \"**********\", is not a number."},
      {std::string(40, 'x') + "\r\n", "results2.txt, line 1: value 1, \"" + std::string(24, 'x') + "...\", is not a number."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEngineResults(c.text, 3), c.what) << ::testing::PrintToString(c.text);
  }
  EXPECT_EQ(CheckEngineResults(kLine + "\r\n" + kLine, 1), "results2.txt, line 2: more lines than the 1 variable.");
}

}  // namespace
}  // namespace pm::driver

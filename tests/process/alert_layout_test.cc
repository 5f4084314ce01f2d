#include "process/alert_layout.h"

#include <gtest/gtest.h>

namespace pm {
namespace {

using Lines = std::vector<std::string>;

TEST(AlertLayout, WorkedExampleOneLineIsWidened) {
  const AlertLayout l = LayOutAlert(25, 80, "Error BASE/1003  Variable does not exist: LABEL", {"Quit", "Retry"});
  EXPECT_EQ(l.max_width, 76);
  EXPECT_EQ(l.line_width, 57);
  EXPECT_EQ(l.text_width, 51);
  EXPECT_EQ(l.button_width, 17);
  EXPECT_EQ(l.box_width, 51);
  EXPECT_EQ((std::vector<int>{l.top, l.left, l.bottom, l.right}), (std::vector<int>{10, 12, 14, 66}));
  EXPECT_EQ(AlertLineColumn(l, 47), 16);
  EXPECT_EQ(l.button_row, 13);
  EXPECT_EQ(l.button_cols, (std::vector<int>{32, 40}));
}

TEST(AlertLayout, TwoLinesAreNotWidened) {
  const AlertLayout l =
      LayOutAlert(25, 80, "Error DBFNTX/1001  Open error: labels.dbf;(DOS Error 2)", {"Quit", "Retry", "Default"});
  EXPECT_EQ(l.lines, (Lines{"Error DBFNTX/1001  Open error: labels.dbf", "(DOS Error 2)"}));
  EXPECT_EQ(l.text_width, 41);
  EXPECT_EQ(l.box_width, 41);
  EXPECT_EQ((std::vector<int>{l.top, l.left, l.bottom, l.right}), (std::vector<int>{9, 17, 14, 61}));
  EXPECT_EQ(AlertLineColumn(l, 41), 19);
  EXPECT_EQ(AlertLineColumn(l, 13), 33);
  EXPECT_EQ(l.button_cols, (std::vector<int>{26, 34, 43}));
}

TEST(AlertLayout, WideningStopsAtLineWidthAndButtonsCanWidenTheBox) {
  // 55 characters: widened by 4 would pass lineWidth 57.
  const AlertLayout a = LayOutAlert(25, 80, std::string(55, 'm'), {"Ok"});
  EXPECT_EQ(a.text_width, 57);
  // A short message under many buttons: the buttons decide the width.
  const AlertLayout b = LayOutAlert(25, 80, "Hi", {"Quit", "Retry", "Default"});
  EXPECT_EQ(b.text_width, 6);
  EXPECT_EQ(b.box_width, 28);
  EXPECT_EQ(b.button_cols.front(), b.left + 3);
}

TEST(AlertLayout, BreakingRules) {
  const std::string abcd = "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd";
  const struct {
    std::string message;
    Lines lines;
  } cases[] = {
      // at the last blank within lineWidth (57)
      {abcd, {abcd.substr(0, 54), abcd.substr(55)}},
      {std::string(50, 'a') + " " + std::string(10, 'b') + " ccccc",
       {std::string(50, 'a'), std::string(10, 'b') + " ccccc"}},
      // a blank exactly at lineWidth still counts as early
      {std::string(57, 'a') + " bbbbb", {std::string(57, 'a'), "bbbbb"}},
      // no blank within lineWidth: at the first blank after it, before maxWidth (76)
      {std::string(60, 'x') + " " + std::string(20, 'y'), {std::string(60, 'x'), std::string(20, 'y')}},
      // a word longer than maxWidth is cut into pieces of maxWidth
      {std::string(200, 'z'), {std::string(76, 'z'), std::string(76, 'z'), std::string(48, 'z')}},
      // ";" breaks; empty parts stay empty lines; a final ";" adds nothing
      {"one;;three;", {"one", "", "three"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakAlertMessage(c.message, 57, 76), c.lines) << c.message;
  }
}

TEST(AlertLayout, MoreLinesThanFitAreDropped) {
  // 10 rows: at most 6 lines; the box fills the screen from row 0.
  const AlertLayout l = LayOutAlert(10, 80, "1;2;3;4;5;6;7;8", {"Ok"});
  EXPECT_EQ(l.lines, (Lines{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(l.top, 0);
  EXPECT_EQ(l.bottom, 9);
}

}  // namespace
}  // namespace pm

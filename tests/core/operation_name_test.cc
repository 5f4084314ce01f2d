// The names users read for operations, and the three forms of the lines
// that list the active operations.
#include "core/operation_name.h"

#include <gtest/gtest.h>

namespace pm {
namespace {

// In this table SYS_ gives way to two underscores when a name follows it, so SYS_WAIT reads
// __WAIT. A bare SYS_, SYSTEM, which lacks the underscore, and the empty code come back unchanged.
TEST(OperationName, CodeSpellingsBecomeTheOperationsOwnNames) {
  const struct {
    const char* code;
    const char* shown;
  } cases[] = {
      {"SYS_DBPACK", "__DBPACK"},   {"SYS_DBCREATE", "__DBCREATE"}, {"SYS_DBAPP", "__DBAPP"},
      {"SYS_DBCOPY", "__DBCOPY"},   {"SYS_DBCOPYXSTRUCT", "__DBCOPYXSTRUCT"},
      {"SYS_DBDELIM", "__DBDELIM"}, {"SYS_WAIT", "__WAIT"},         {"SYS_COPYFILE", "__COPYFILE"},
      {"MAIN", "MAIN"},             {"TRIM", "TRIM"},               {"DBUSEAREA", "DBUSEAREA"},
      {"SYS_", "SYS_"},             {"SYSTEM", "SYSTEM"},           {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OperationDisplayName(c.code), c.shown) << c.code;
    // Prefix and rest put together must spell the same name as OperationDisplayName, so the two
    // functions cannot drift apart.
    const OperationNameParts parts = OperationDisplayParts(c.code);
    EXPECT_EQ(std::string(parts.prefix) + std::string(parts.rest), c.shown) << c.code;
  }
}

TEST(OperationName, LineForms) {
  const std::vector<ActiveFrame> frames = {{"SYS_DBPACK", 0, ""}, {"MAIN", 78, "plurimet-console"}};
  // The quit form opens each line with CR LF and closes it with two blanks, and it leaves out the
  // program name that the MAIN frame carries.
  EXPECT_EQ(ActiveOperationLines(frames, StackLineForm::kQuit),
            "\r\nCalled from __DBPACK(0)  \r\nCalled from MAIN(78)  ");
  EXPECT_EQ(ActiveOperationLines(frames, StackLineForm::kCancel),
            "__DBPACK (0)\r\nMAIN (78) in plurimet-console\r\n");
  // The line end is an argument of this form and falls back to a bare LF. A frame with an empty
  // program name gets no "in" part.
  EXPECT_EQ(ActiveOperationLines(frames, StackLineForm::kUnrecoverable, "\r\n"),
            "Called from __DBPACK(0)\r\nCalled from MAIN(78) in plurimet-console\r\n");
  EXPECT_EQ(ActiveOperationLines(frames, StackLineForm::kUnrecoverable),
            "Called from __DBPACK(0)\nCalled from MAIN(78) in plurimet-console\n");
  EXPECT_EQ(ActiveOperationLines({}, StackLineForm::kQuit), "");
}

}  // namespace
}  // namespace pm

#include "process/unrecoverable_report.h"

#include <gtest/gtest.h>

namespace pm {
namespace {

const std::vector<ActiveFrame> kFrames = {{"DBUSEAREA", 0, ""}, {"MAIN", 42, "plurimet"}};

TEST(UnrecoverableReport, StderrText) {
  EXPECT_EQ(UnrecoverableStderrText(9003, "Too many recursive error handler calls", kFrames),
            "\r\nUnrecoverable error 9003: Too many recursive error handler calls\r\n"
            "Called from DBUSEAREA(0)\r\n"
            "Called from MAIN(42) in plurimet\r\n");
  EXPECT_EQ(UnrecoverableStderrText(10001, "Can't allocate console", {}),
            "\r\nUnrecoverable error 10001: Can't allocate console\r\n");
}

TEST(UnrecoverableReport, LogEntry) {
  platform::LocalDateTime when{{2026, 3, 7}, 4, 5, 9};
  EXPECT_EQ(UnrecoverableLogText("/opt/pm/plurimet-console", when, 9001, "Error recovery failure", kFrames),
            "Application Internal Error - /opt/pm/plurimet-console\n"
            "Terminated at: 2026.03.07 04:05:09\n"
            "Unrecoverable error 9001: Error recovery failure\n"
            "Called from DBUSEAREA(0)\n"
            "Called from MAIN(42) in plurimet\n" +
                std::string(72, '-') + "\n");
}

}  // namespace
}  // namespace pm

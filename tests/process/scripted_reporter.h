// A reporter for tests: answers from a queue and records every record it was
// handed (and its message). An empty queue answers with a quit.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/failures.h"
#include "core/process_end.h"

namespace pm::testing {

class ScriptedReporter final : public Reporter {
 public:
  std::deque<ReporterAnswer> answers;
  std::vector<ErrorRecord> seen;
  std::vector<std::string> messages;
  // Runs inside Report before answering (to nest failures).
  std::function<void(ErrorRecord&)> during;

  ReporterAnswer Report(ErrorRecord& record) override {
    seen.push_back(record);
    messages.push_back(ERRORMESSAGE(record));
    if (during) during(record);
    if (answers.empty()) throw ProcessQuit{1};
    ReporterAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace pm::testing

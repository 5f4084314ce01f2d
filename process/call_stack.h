// The stack of active operations behind the "Called from " and
// "Cancelled at: " lines: each entry is an operation's name and its current
// line number (0 for built-in operations).
#pragma once

#include <string>
#include <vector>

namespace pm {

struct ActiveFrame {
  std::string name;
  int line = 0;
  std::string module;  // program module, "" when none
};

class CallStack {
 public:
  void Push(std::string name, std::string module = {}) { frames_.push_back({std::move(name), 0, std::move(module)}); }
  void Pop() { if (!frames_.empty()) frames_.pop_back(); }
  // Marks the statement the innermost operation is on (cheap: one store).
  void SetLine(int line) { if (!frames_.empty()) frames_.back().line = line; }
  // Innermost first.
  std::vector<ActiveFrame> InnermostFirst() const { return {frames_.rbegin(), frames_.rend()}; }
  bool empty() const { return frames_.empty(); }

 private:
  std::vector<ActiveFrame> frames_;
};

// Pushes an operation for the lifetime of the guard.
class ActiveOperation {
 public:
  ActiveOperation(CallStack& stack, std::string name, std::string module = {}) : stack_(stack) {
    stack_.Push(std::move(name), std::move(module));
  }
  ~ActiveOperation() { stack_.Pop(); }
  ActiveOperation(const ActiveOperation&) = delete;
  ActiveOperation& operator=(const ActiveOperation&) = delete;

 private:
  CallStack& stack_;
};

}  // namespace pm

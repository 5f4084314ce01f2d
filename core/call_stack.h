// The stack of active operations behind the "Called from " and
// "Cancelled at: " lines: each entry is an operation's name and its current
// line number (0 for built-in operations).
//
// The process entry reports an unrecoverable failure only after the stack
// has unwound, so the stack keeps a copy of itself as it stood when the
// first operation was left by an exception (UnwoundFrames).
#pragma once

#include <exception>
#include <optional>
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
  // Outermost first; read without copying by the crash report.
  const std::vector<ActiveFrame>& frames() const { return frames_; }

  // Called as an operation is left by an exception: keeps the stack as it
  // stood at the first such exit (a failed copy, when memory is exhausted,
  // keeps nothing rather than a partial stack).
  void NoteUnwinding() noexcept {
    if (unwinding_noted_) return;
    unwinding_noted_ = true;
    try {
      unwound_ = InnermostFirst();
    } catch (...) {
      unwound_.reset();
    }
  }
  // The stack as it stood when the exception that is ending the process
  // left its first operation; the live stack when none did.
  std::vector<ActiveFrame> UnwoundFrames() const { return unwound_ ? *unwound_ : InnermostFirst(); }
  void ClearUnwound() {
    unwinding_noted_ = false;
    unwound_.reset();
  }

 private:
  std::vector<ActiveFrame> frames_;
  bool unwinding_noted_ = false;
  std::optional<std::vector<ActiveFrame>> unwound_;
};

// Pushes an operation for the lifetime of the guard.
class ActiveOperation {
 public:
  ActiveOperation(CallStack& stack, std::string name, std::string module = {})
      : stack_(stack), exceptions_(std::uncaught_exceptions()) {
    stack_.Push(std::move(name), std::move(module));
  }
  ~ActiveOperation() {
    if (std::uncaught_exceptions() > exceptions_) stack_.NoteUnwinding();
    stack_.Pop();
  }
  ActiveOperation(const ActiveOperation&) = delete;
  ActiveOperation& operator=(const ActiveOperation&) = delete;

 private:
  CallStack& stack_;
  int exceptions_;
};

}  // namespace pm

// The point at which a long operation lets the process end while it runs.
// Record transfers call RecordDone() once per record; every
// kRecordsPerCheck records the check installed by the process runs (a
// terminate request ends the run there, through ProcessQuit). Without an
// installed check nothing happens, so a layer used on its own never stops.
#pragma once

#include <functional>
#include <utility>

namespace pm {

class StopCheck {
 public:
  static constexpr int kRecordsPerCheck = 4096;

  void Install(std::function<void()> check) { check_ = std::move(check); }
  void Remove() { check_ = nullptr; }

  // Runs the check now.
  void Now() const {
    if (check_) check_();
  }
  // Counts one record; runs the check every kRecordsPerCheck records.
  void RecordDone() {
    if (--countdown_ > 0) return;
    countdown_ = kRecordsPerCheck;
    Now();
  }

 private:
  std::function<void()> check_;
  int countdown_ = kRecordsPerCheck;
};

}  // namespace pm

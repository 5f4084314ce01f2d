// Triples grouped by unit computed in two passes over the file, in memory
// that grows with the number of categories, never with the number of units.
//
// Pass 1 reads every triple: the categories, the Gram matrix of the
// categories (category_route.h), whether the units come grouped, and the
// costs of the two routes. Pass 2 reads the file again and writes each
// unit's line as soon as its measures are computed.
//
// It applies when the units come in the order of the results: each unit's
// lines together, the units in ascending order of their keys (by value when
// every unit key is a whole number, as the results are ordered; else in
// byte order, a sufficient sign that every unit's lines are together), and
// when the category route is the cheaper one. Otherwise the caller computes
// in memory: the results are the same, byte for byte, either way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::engine {

enum class StreamStatus {
  kDone,           // the results are written
  kNotStreamable,  // nothing written: compute in memory (the file was read once)
  kFailed,         // message says why; some results may have been written
};

struct StreamResult {
  StreamStatus status = StreamStatus::kNotStreamable;
  std::string message;
};

struct StreamSettings {
  std::string input;   // the paths, for messages
  std::string output;
  bool csv = false;
  const std::vector<std::string>* labels = nullptr;  // the label file's, for csv
  unsigned threads = 0;
  // Called now and then: the pass ("reading", then "computing") and the
  // bytes of the file read in it.
  std::function<void(const char* pass, std::uint64_t done)> progress;
};

// fd: the input, open and at its start (a regular file: it is read twice).
// write: writes text to the result file, returns 0 or errno.
StreamResult RunStreamed(int fd, const StreamSettings& settings, const std::function<int(const std::string&)>& write);

}  // namespace pm::engine

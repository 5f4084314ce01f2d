// Finding the terminal's answer to a cursor-position query (CSI 6n) in the
// bytes read from it. The answer is ESC [ row ; col R with 1-based numbers;
// keys typed meanwhile may arrive before or after it and must be kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/env.h"

namespace pm::platform {

struct CursorReport {
  CursorPos pos;        // 0-based
  std::size_t begin;    // where the answer starts in the bytes
  std::size_t end;      // one past its final 'R'
};

// The first complete answer in bytes, or nullopt when there is none yet.
std::optional<CursorReport> FindCursorReport(std::string_view bytes);

}  // namespace pm::platform

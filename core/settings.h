// The process-wide settings: numbered values that keep their defaults for the
// whole run unless the run driver changes them (it changes only 18 and 19).
// One owner object, created by the process entry.
#pragma once

#include <string>

namespace pm {

struct Settings {
  // 12 cancel keys active
  bool cancel = true;
  // 14 type-ahead size
  int typeahead = 50;
  // 17 console switch: line output reaches the screen
  bool console = true;
  // 18 alternate switch (the file, setting 19, belongs to the text layer)
  bool alternate = false;
  // 26 bell, 27 confirm, 28 escape, 29 insert, 30 exit at the ends,
  // 31 intensity, 32 scoreboard, 33 delimiters
  bool bell = false;
  bool confirm = false;
  bool escape = true;
  bool insert = false;
  bool exit_at_ends = false;
  bool intensity = true;
  bool scoreboard = true;
  bool delimiters = false;
  // the colour string: standard, enhanced, border, background, unselected
  std::string color = "W/N,N/W,N/N,N/N,N/W";
};

}  // namespace pm

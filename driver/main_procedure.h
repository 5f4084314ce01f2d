// MAIN: the run driver. One dialog, one pass over the data, one run of the
// engine, then the result files. Every statement is numbered, so that the
// "Called from MAIN(n)" and "Cancelled at: " lines name the statement being
// executed.
#pragma once

#include <string>

#include "process/runtime.h"

namespace pm::driver {

// What the run may be configured with. The web address is where the
// companion tool for matrices of more than 1023 variables is published.
struct DriverSettings {
  std::string largeset_address = "https://plurimet.example.org/software/largeset";
};

void MAIN(Runtime& rt, const DriverSettings& settings = {});

}  // namespace pm::driver

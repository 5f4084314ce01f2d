// The line shown before a console that goes away with the program closes
// (a double-click start): the last screen, a failure and the report stay
// readable until a key is pressed. Every end writes it, the processor-fault
// report's too.
#pragma once

namespace pm {

inline constexpr char kCloseNotice[] = "Press any key to close this window . . . ";

}  // namespace pm

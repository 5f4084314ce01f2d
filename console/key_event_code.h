// The key code of a console key event (Windows): the event becomes the bytes
// a terminal would send for it, and the terminal key decoder turns those into
// the code, so both platforms share one key table. 0 for an event that gives
// no key (a release, a lone modifier).
#pragma once

#include <string>

#include "console/key_decoder.h"
#include "platform/key_event.h"

namespace pm::console {

inline int KeyEventCode(platform::KeyEvent event) {
  event.repeat = 1;  // the caller repeats the code
  const std::string bytes = platform::KeyEventBytes(event);
  if (bytes.empty()) return 0;
  // The whole event is here and nothing more follows, so a lone ESC is Esc.
  const DecodedKey key = DecodeKey(bytes, kEscWait);
  return key.status == DecodeStatus::kOk && key.consumed == bytes.size() ? key.code : 0;
}

}  // namespace pm::console

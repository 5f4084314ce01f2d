// Feeds arbitrary bytes to the key decoder as a reader would: it must always
// make progress, never read past its input, and never wait past the Esc
// wait.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pm::platform::DecodeStatus;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    auto key = pm::platform::DecodeKey(input, std::chrono::milliseconds(0));
    if (key.status == DecodeStatus::kNeedMore) {
      key = pm::platform::DecodeKey(input, pm::platform::kEscWait);
      if (key.status == DecodeStatus::kNeedMore) std::abort();
    }
    if (key.consumed == 0 || key.consumed > input.size()) std::abort();
    if (key.status == DecodeStatus::kInvalid && key.code != 0) std::abort();
    input.remove_prefix(key.consumed);
  }
  return 0;
}

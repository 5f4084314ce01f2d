// In-memory byte sources and sinks for the delimited reader and writer.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "textio/delimited_format.h"

namespace pm::testing {

class StringSource final : public textio::ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  platform::IoResult Read(char* buf, std::size_t n) override {
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    largest_request = std::max(largest_request, n);
    return {k, 0};
  }
  std::size_t largest_request = 0;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Produces size bytes from a generator without holding them, so that a test
// of a huge line keeps its own memory small too.
class GeneratedSource final : public textio::ByteSource {
 public:
  GeneratedSource(std::size_t size, std::function<char(std::size_t)> byte_at)
      : size_(size), byte_at_(std::move(byte_at)) {}
  platform::IoResult Read(char* buf, std::size_t n) override {
    const std::size_t k = std::min(n, size_ - pos_);
    for (std::size_t i = 0; i < k; ++i) buf[i] = byte_at_(pos_ + i);
    pos_ += k;
    largest_request = std::max(largest_request, n);
    return {k, 0};
  }
  std::size_t largest_request = 0;

 private:
  std::size_t size_;
  std::function<char(std::size_t)> byte_at_;
  std::size_t pos_ = 0;
};

class StringSink final : public textio::ByteSink {
 public:
  platform::IoResult Write(const char* buf, std::size_t n) override {
    ++writes;
    if (fail_after_bytes && bytes.size() + n > *fail_after_bytes) {
      const std::size_t k = *fail_after_bytes - std::min(*fail_after_bytes, bytes.size());
      bytes.append(buf, k);
      return {k, 112};
    }
    bytes.append(buf, n);
    return {n, 0};
  }
  std::string bytes;
  int writes = 0;
  std::optional<std::size_t> fail_after_bytes;
};

}  // namespace pm::testing

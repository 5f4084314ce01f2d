#include "driver/results_check.h"

#include <vector>

namespace pm::driver {
namespace {

constexpr char kFile[] = "results2.txt";
constexpr std::size_t kMeasures = 12;   // the values the import reads from a line
constexpr std::size_t kShownBytes = 24;  // of a bad value, in the message

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a value's text reads as a number: blanks, then an optional sign,
// then digits with at most one point among them (at least one digit).
// Whatever follows the number is passed over, as the import passes it over.
// An empty text is the import's 0.
bool ReadsAsNumber(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  if (i == value.size()) return true;
  if (value[i] == '+' || value[i] == '-') ++i;
  const std::size_t start = i;
  while (i < value.size() && IsDigit(value[i])) ++i;
  std::size_t digits = i - start;
  if (i < value.size() && value[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < value.size() && IsDigit(value[i])) ++i;
    digits += i - fraction;
  }
  return digits > 0;
}

// The values of one line as the import takes them: separated by commas, a
// value that begins (after blanks) with a double quote running to the next
// double quote.
std::vector<std::string_view> Values(std::string_view line) {
  std::vector<std::string_view> values;
  std::size_t i = 0;
  while (values.size() < kMeasures) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t end;
    if (i < line.size() && line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      end = close == std::string_view::npos ? line.size() : close;
      values.push_back(line.substr(i + 1, end - i - 1));
      end = line.find(',', end);
    } else {
      end = line.find(',', i);
      values.push_back(line.substr(i, (end == std::string_view::npos ? line.size() : end) - i));
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return values;
}

std::string Shown(std::string_view value) {
  std::string shown(value.substr(0, kShownBytes));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return "\"" + shown + (value.size() > kShownBytes ? "...\"" : "\"");
}

}  // namespace

std::optional<std::string> CheckEngineResults(std::string_view text, std::int64_t variables) {
  if (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  std::int64_t line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    ++line_number;
    const std::string at = std::string(kFile) + ", line " + std::to_string(line_number) + ": ";
    if (line_number > variables) {
      return at + "more lines than the " + std::to_string(variables) + " variable" + (variables == 1 ? "" : "s") +
             ".";
    }
    if (line.empty()) return at + "an empty line.";
    const std::vector<std::string_view> values = Values(line);
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (!ReadsAsNumber(values[v])) {
        return at + "value " + std::to_string(v + 1) + ", " + Shown(values[v]) + ", is not a number.";
      }
    }
  }
  if (line_number < variables) {
    return std::string(kFile) + " ends after line " + std::to_string(line_number) + " of the " +
           std::to_string(variables) + " variables.";
  }
  return std::nullopt;
}

}  // namespace pm::driver

#include "engine/output/results_format.h"

#include <cstdio>

namespace pm::engine {

std::string FormatFixed(double value, int decimals) {
  char buf[400];  // the widest double in fixed notation is 309 digits
  const int length = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string text(buf, static_cast<std::size_t>(length));
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
    text.erase(0, 1);  // a value that rounds to zero carries no sign
  }
  return text;
}

namespace {

void AppendValues(const ColumnMeasures& m, std::string& line) {
  line += FormatFixed(m.div_star, 9) + ',';
  line += FormatFixed(m.div, 6) + ',';
  line += FormatFixed(m.true_diversity, 6) + ',';
  line += FormatFixed(m.rao, 6) + ',';
  line += FormatFixed(m.simpson, 6) + ',';
  line += FormatFixed(m.shannon, 6) + ',';
  line += FormatFixed(m.variety, 6) + ',';
  line += FormatFixed(m.dispar, 6) + ',';
  line += FormatFixed(m.gini, 6) + ',';
  line += FormatFixed(m.n_gini, 6) + ',';
  line += std::to_string(m.sum) + ',';
  line += std::to_string(m.nsub);
}

}  // namespace

std::string FormatResultLine(const ColumnMeasures& m) {
  std::string line;
  line.reserve(128);
  AppendValues(m, line);
  return line + "\r\n";
}

std::string FormatResults(std::span<const ColumnMeasures> measures) {
  std::string out;
  out.reserve(measures.size() * 110);
  for (const ColumnMeasures& m : measures) out += FormatResultLine(m);
  return out;
}

std::string FormatCsv(std::span<const ColumnMeasures> measures, std::span<const std::string> labels) {
  return FormatCsv(measures, labels, {}, {});
}

std::string FormatCsv(std::span<const ColumnMeasures> measures, std::span<const std::string> labels,
                      std::span<const std::string> extra_names, std::span<const double> extra_values) {
  std::string out =
      "\"LABEL\",\"DIV_STAR\",\"DIV\",\"TRUE\",\"RAO\",\"SIMPSON\",\"SHANNON\",\"VARIETY\","
      "\"DISPAR\",\"GINI\",\"N_GINI\",\"SUM\",\"NSUB\",\"VERTEXNR\"";
  for (const std::string& name : extra_names) out += ",\"" + name + '"';
  const std::size_t width = extra_names.size();
  out.reserve(measures.size() * (140 + 16 * width));
  for (std::size_t k = 0; k < measures.size(); ++k) {
    out += "\r\n\"";
    for (const char c : labels[k]) {
      out += c;
      if (c == '"') out += '"';
    }
    out += "\",";
    AppendValues(measures[k], out);
    out += ',' + std::to_string(k + 1);
    for (std::size_t c = 0; c < width; ++c) out += ',' + FormatFixed(extra_values[k * width + c], 9);
  }
  return out;
}

std::vector<std::string> DefaultLabels(std::size_t columns) {
  std::vector<std::string> labels(columns);
  for (std::size_t k = 0; k < columns; ++k) labels[k] = "v" + std::to_string(k + 1);
  return labels;
}

}  // namespace pm::engine

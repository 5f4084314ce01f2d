/*
 * Turns measures into text in two layouts, a bare line of twelve values and a CSV line with label
 * and vertex number. Both take the values from AppendValues, so order and decimals agree;
 * fractional numbers, extra measures included, go through AppendFixed, whose std::to_chars ignores
 * the locale. Bare lines end with CR LF while CSV lines begin with it, so a CSV line can follow a
 * header or another line without knowing which is last.
 */
#include "engine/output/results_format.h"

#include <charconv>
#include <string_view>

namespace pm::engine {
namespace {

// The value's exact decimal expansion rounded to nearest, ties to even (as
// printf's %.*f with the default rounding), appended to out.
void AppendFixed(double value, int decimals, std::string& out) {
  // A sign, 309 digits and the point leave room for 89 decimals even with the widest value.
  char buf[400];  // the widest double in fixed notation is 309 digits
  const std::to_chars_result end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  const char* first = buf;
  // With 6 decimals, -0.0000004 prints as -0.000000 and loses its sign; -0.0000006 prints as
  // -0.000001 and keeps it, because a digit other than 0 is found.
  if (buf[0] == '-' && std::string_view(buf + 1, end.ptr).find_first_not_of("0.") == std::string_view::npos) {
    ++first;  // a value that rounds to zero carries no sign
  }
  out.append(first, static_cast<std::size_t>(end.ptr - first));
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  std::string text;
  AppendFixed(value, decimals, text);
  return text;
}

namespace {

void AppendValues(const ColumnMeasures& m, std::string& line) {
  const double fields[10] = {m.div_star, m.div,   m.true_diversity, m.rao,  m.simpson,
                             m.shannon,  m.variety, m.dispar,         m.gini, m.n_gini};
  for (std::size_t f = 0; f < 10; ++f) {
    AppendFixed(fields[f], f == 0 ? 9 : 6, line);
    line += ',';
  }
  line += std::to_string(m.sum) + ',';
  line += std::to_string(m.nsub);
}

}  // namespace

std::string FormatResultLine(const ColumnMeasures& m) {
  std::string line;
  line.reserve(128);
  AppendValues(m, line);
  line += "\r\n";
  return line;
}

std::string FormatResults(std::span<const ColumnMeasures> measures) {
  std::string out;
  out.reserve(measures.size() * 110);
  for (const ColumnMeasures& m : measures) out += FormatResultLine(m);
  return out;
}

void AppendCsvLine(const ColumnMeasures& m, std::string_view label, std::size_t vertex, std::string& out) {
  out += "\r\n\"";
  for (const char c : label) {
    out += c;
    if (c == '"') out += '"';
  }
  out += "\",";
  AppendValues(m, out);
  out += ',' + std::to_string(vertex);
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
    AppendCsvLine(measures[k], labels[k], k + 1, out);
    // The values lie column after column: with two extra names, the column at k = 3 takes entries
    // 6 and 7. With no names the loop adds nothing.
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

// The result file: one line per column, the twelve measures in the order
// DIV_STAR, DIV, TRUE, RAO, SIMPSON, SHANNON, VARIETY, DISPAR, GINI, N_GINI,
// SUM, NSUB, separated by commas, each line ended by CR LF. Every value is in
// fixed notation with exactly its field's decimals (DIV_STAR 9, SUM and NSUB
// 0, the others 6), rounded to nearest, no blanks, and a minus sign only when
// the rounded value is below zero (never "-0.000000").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/measures/measure_engine.h"

namespace pm::engine {

// value in fixed notation with `decimals` decimals; value must be finite.
std::string FormatFixed(double value, int decimals);

std::string FormatResultLine(const ColumnMeasures& m);
std::string FormatResults(std::span<const ColumnMeasures> measures);

// The result file of plurimet-console, plurimet.csv: the header line
//   "LABEL","DIV_STAR","DIV","TRUE","RAO","SIMPSON","SHANNON","VARIETY",
//   "DISPAR","GINI","N_GINI","SUM","NSUB","VERTEXNR"
// then one line per column: the label in double quotes, the twelve values as
// in the result file above, and the column's number from 1 (the vertex
// number). Lines are separated by CR LF; the last one has no line end. A
// double quote inside a label is doubled, so that the file reads back as CSV.
// labels: one per column.
std::string FormatCsv(std::span<const ColumnMeasures> measures, std::span<const std::string> labels);

// The same with extra measures after VERTEXNR: their names, quoted, end the
// header line, and every line ends with its values, each in fixed notation
// with 9 decimals. extra_values holds extra_names.size() values per column,
// column after column; every value must be finite. Without extra names the
// text is that of the form above, byte for byte.
std::string FormatCsv(std::span<const ColumnMeasures> measures, std::span<const std::string> labels,
                      std::span<const std::string> extra_names, std::span<const double> extra_values);

// One line of plurimet.csv as FormatCsv writes it (without extra measures),
// after the text before it: CR LF, the quoted label, the twelve values and
// the vertex number. FormatCsv of no measures is the header line.
void AppendCsvLine(const ColumnMeasures& m, std::string_view label, std::size_t vertex, std::string& out);

// The labels plurimet-console gives when it has no label table: v1, v2, ...
std::vector<std::string> DefaultLabels(std::size_t columns);

}  // namespace pm::engine

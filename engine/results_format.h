// The result file: one line per column, the twelve measures in the order
// DIV_STAR, DIV, TRUE, RAO, SIMPSON, SHANNON, VARIETY, DISPAR, GINI, N_GINI,
// SUM, NSUB, separated by commas, each line ended by CR LF. Every value is in
// fixed notation with exactly its field's decimals (DIV_STAR 9, SUM and NSUB
// 0, the others 6), rounded to nearest, no blanks, and a minus sign only when
// the rounded value is below zero (never "-0.000000").
#pragma once

#include <span>
#include <string>

#include "engine/measure_engine.h"

namespace pm::engine {

// value in fixed notation with `decimals` decimals; value must be finite.
std::string FormatFixed(double value, int decimals);

std::string FormatResultLine(const ColumnMeasures& m);
std::string FormatResults(std::span<const ColumnMeasures> measures);

}  // namespace pm::engine

#!/usr/bin/env bash
# Builds the programs and starts plurimet-console in a scratch copy of the
# example directory. Answer the dialog with the name "journals" and 8. When
# the program has ended, says where the run's directory is, which result
# files it holds and the first lines of plurimet.csv.
#   scripts/run.sh                 build, run, show the results
#   scripts/run.sh --results DIR   show the results of an earlier run's DIR
# Environment:
#   PLURIMET_BUILD_DIR  build directory (default: build); one that exists is
#                       only brought up to date for the two programs
#   PLURIMET_SCRATCH    where the run directories go (default: scratch)
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."

# Width of standard output's terminal, 0 when it is none. Standard output
# comes in as fd 3, since a command substitution's own output is a pipe.
terminal_width() {
  local size=
  if [ -t 3 ]; then size=$(stty size <&3 2>/dev/null) || size=; fi
  if [[ $size =~ ^[0-9]+\ ([0-9]+)$ ]]; then echo "${BASH_REMATCH[1]}"; else echo 0; fi
}

# Width the results are cut to: the terminal's, else COLUMNS when set; 0
# means no limit.
output_width() {
  local width
  width=$(terminal_width)
  if [ "$width" -eq 0 ] && [[ ${COLUMNS:-} =~ ^[0-9]+$ ]]; then width=$COLUMNS; fi
  echo "$width"
}

# Prints the first lines of a plurimet.csv as a table: the label and as many
# of the twelve measures as fit the width, whole columns only. The file's
# lines end with CR LF except the last; a 0x1A may follow the last line. A
# label is quoted and may hold commas and quotes (written undoubled), so a
# line is split from the right: the last field is the vertex number, the
# twelve before it the measures, everything in front of them the label.
result_table() {
  local file=$1 width=$2 utf8=0
  case "$(locale charmap 2>/dev/null)" in UTF-8 | utf8) utf8=1 ;; esac
  LC_ALL=C awk -v width="$width" -v utf8="$utf8" -v shown=10 -v labelmax=30 '
    BEGIN { RS = "\r\n"; rows = 0; more = 0 }
    # Display length and cut, counting UTF-8 continuation bytes as nothing
    # when the terminal is UTF-8, so that a cut never splits a character.
    function dlen(s,  t) {
      if (!utf8) return length(s)
      t = s
      return length(s) - gsub(/[\200-\277]/, "", t)
    }
    function cut(s, n,  i, c, count) {
      if (dlen(s) <= n) return s
      if (!utf8) return substr(s, 1, n)
      count = 0
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c !~ /[\200-\277]/ && ++count > n) break
      }
      return substr(s, 1, i - 1)
    }
    function pad(s, n, right,  fill) {
      fill = sprintf("%" (n - dlen(s) > 0 ? n - dlen(s) : 0) "s", "")
      return right ? fill s : s fill
    }
    # Splits a line into label (cell[0]) and measures (cell[1..12]).
    function parse(line, cell,  f, n, j, label) {
      gsub(/[\001-\037\177]/, "?", line)   # no control bytes to the terminal
      n = split(line, f, ",")
      if (n < 14) {   # a line cut short: shown as it stands
        cell[0] = line
        for (j = 1; j <= 12; j++) cell[j] = ""
        return
      }
      label = f[1]
      for (j = 2; j <= n - 13; j++) label = label "," f[j]
      if (label ~ /^"/) label = substr(label, 2)
      if (label ~ /"$/) label = substr(label, 1, length(label) - 1)
      cell[0] = label
      for (j = 1; j <= 12; j++) {
        cell[j] = f[n - 13 + j]
        if (cell[j] ~ /^".*"$/) cell[j] = substr(cell[j], 2, length(cell[j]) - 2)
      }
    }
    {
      sub(/\032$/, "")
      if ($0 == "") next
      if (rows > shown) { more++; next }
      parse($0, cell)
      for (j = 0; j <= 12; j++) text[rows, j] = cell[j]
      rows++
    }
    END {
      if (rows == 0) { print "plurimet.csv is empty."; exit }
      if (rows == 1) { print "plurimet.csv holds the header line only."; exit }
      w[0] = 0
      for (r = 0; r < rows; r++)
        for (j = 0; j <= 12; j++)
          if (dlen(text[r, j]) > w[j]) w[j] = dlen(text[r, j])
      if (w[0] > labelmax) w[0] = labelmax
      if (width > 0 && w[0] > width) w[0] = width
      used = w[0]
      for (cols = 0; cols < 12; cols++) {
        need = used + (cols == 0 ? 2 : 1) + w[cols + 1]
        if (width > 0 && need > width) break
        used = need
      }
      if (cols == 12) print "First lines of plurimet.csv:"
      else printf "First lines of plurimet.csv (%d of 12 measures fit the terminal):\n", cols
      for (r = 0; r < rows; r++) {
        line = pad(cut(text[r, 0], w[0]), w[0], 0)
        for (j = 1; j <= cols; j++) line = line (j == 1 ? "  " : " ") pad(text[r, j], w[j], 1)
        sub(/ +$/, "", line)
        print line
      }
      if (more > 0) printf "... and %d more line%s.\n", more, more == 1 ? "" : "s"
    }' "$file"
}

# The block shown after a run: directory, result files, first result lines,
# and the exit status when it is not 0.
show_results() {
  local dir=$1 status=${2:-0} files=() f width
  { width=$(output_width); } 3>&1
  echo "Run directory: $dir"
  for f in plurimet.csv plurimet.dbf labels.csv; do
    [ -f "$dir/$f" ] && files+=("$f")
  done
  echo "Result files:  ${files[*]:-none}"
  if [ -f "$dir/plurimet.csv" ]; then
    result_table "$dir/plurimet.csv" "$width"
  fi
  if [ "$status" -gt 128 ]; then
    echo "plurimet-console ended with exit status $status (signal $((status - 128)))."
  elif [ "$status" -ne 0 ]; then
    echo "plurimet-console ended with exit status $status."
  fi
}

if [ "${1:-}" = --results ]; then
  if [ $# -ne 2 ] || ! dir=$(cd "$caller" && cd "$2" 2>/dev/null && pwd); then
    echo "usage: scripts/run.sh --results DIR (an existing directory)" >&2
    exit 2
  fi
  show_results "$dir"
  exit 0
fi

build=${PLURIMET_BUILD_DIR:-build}
if [ -f "$build/CMakeCache.txt" ]; then
  # A configured tree: bring the two programs up to date (a no-op when they are).
  cmake --build "$build" --target plurimet-console plurimet
else
  scripts/install-deps.sh build
  scripts/build.sh "$build" -DPLURIMET_BENCH=OFF
fi
build=$(cd "$build" && pwd)

scratch=${PLURIMET_SCRATCH:-scratch}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
work=$(mktemp -d "$scratch/run.XXXXXX")
cp -r examples/. "$work"/
cd "$work"
echo "Working directory: $work"
status=0
# The engine just built comes first, before any other plurimet in PATH.
PATH="$build:$PATH" "$build/plurimet-console" || status=$?
# Start the block on a line of its own below whatever the program left: its
# last screen, or an error report written after it that may end mid-line and
# on whose last line the program may have put the cursor. A line break moves
# below all of that without overwriting any of it.
printf '\n'
show_results "$work" "$status"
exit "$status"

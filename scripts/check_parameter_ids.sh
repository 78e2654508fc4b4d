#!/usr/bin/env bash
# Keeps numbered parameter calls out of the tests: a test names the id it hands to a parameter
# accessor (oruStockId, oruChainRole, a module's own constant), never writes the number.
# Usage: bash scripts/check_parameter_ids.sh [path...]   (default: the tests folder)
# A folder is searched for *.cpp and *.h; a file is checked whatever its name.
#
# Prints file:line and the line of every call to set/getParameterFloat/Bool/Int/Text/String,
# their chain variants or the OnSet/OnGetParameter hooks whose id is a literal number, and fails
# when there is one. A line that deliberately probes an id nobody (or not the receiver) answers
# says so with the marker "// probe-id" on the line of the number.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/tests"
files=()
for path in "$@"; do
  if [ -d "$path" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$path" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
  elif [ -f "$path" ]; then
    files+=("$path")
  else
    echo "check_parameter_ids: no such file or folder: $path" >&2
    exit 2
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "check_parameter_ids: nothing to check in $*" >&2; exit 2; }
# The whole file at once: a call may put its id on the next line.
perl -0777 -ne '
  BEGIN { $| = 1; $found = 0; $root = shift @ARGV; }
  my $text = $_;
  while ($text =~ /\b(?:On(?:Set|Get)Parameter(?:Float|Bool|Int|Text|String)?|(?:set|get)(?:Chain)?Parameter(?:Float|Bool|Int|Text|String))\s*\(\s*[-+]?\d/g) {
    my $end = pos($text);
    my $line = 1 + (substr($text, 0, $end) =~ tr/\n//);
    my $from = rindex($text, "\n", $end - 1) + 1;
    my $to = index($text, "\n", $end);
    $to = length($text) if $to < 0;
    my $body = substr($text, $from, $to - $from);
    next if $body =~ m{//\s*probe-id\b};
    (my $name = $ARGV) =~ s{^\Q$root\E/}{};
    $body =~ s/^\s+//;
    print "$name:$line: $body\n";
    ++$found;
  }
  END {
    if ($found) {
      print STDERR "check_parameter_ids: $found parameter call(s) with a numbered id: name the id",
                   " (oruStockId, the module'\''s own constant), or mark a deliberate probe \"// probe-id\"\n";
      exit 1;
    }
  }
' "$root" "${files[@]}"

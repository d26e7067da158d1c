#!/usr/bin/env bash
# The style check of the test command: the layout of every C and C++ source
# against .clang-format, and clang-tidy (.clang-tidy) over every source the
# given build compiles. Any finding fails it, and each one is printed as
# file:line:column with what is wrong.
#
#   bash tools/check-style.sh [build directory, default build/dev]
#
# The build directory must hold the compile_commands.json of a configured
# build (tools/test.sh builds the dev preset first). A tool that is not
# installed is skipped with a note; with CI=true it fails the check instead.
# KYN_STYLE_JOBS sets how many clang-tidy processes run at once (default: the
# processors, at most 8).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/dev}
jobs=${KYN_STYLE_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "style: $1 is not installed, and in CI the check is not skipped" >&2
    exit 1
  fi
  echo "style: $1 is not installed; that part of the check was skipped"
}

# Every C and C++ source of the repository, tracked or new.
sources=()
while IFS= read -r file; do
  [ -f "$file" ] && sources+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- \
  '*.c' '*.h' '*.cpp' '*.hpp' ':!:build/**')

failed=0

if command -v clang-format >/dev/null 2>&1; then
  clang-format --dry-run "${sources[@]}" 2>/tmp/kyn-format.$$ || true
  misplaced=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: ' /tmp/kyn-format.$$ | sed "s|^$root/||" |
    cut -d: -f1 | sort -u || true)
  rm -f /tmp/kyn-format.$$
  if [ -n "$misplaced" ]; then
    printf '%s\n' "$misplaced" >&2
    echo "style: clang-format would change the files above (run clang-format -i on them)" >&2
    failed=1
  else
    echo "style: ${#sources[@]} files laid out as .clang-format says"
  fi
else
  missing clang-format
fi

if command -v clang-tidy >/dev/null 2>&1; then
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "style: $build/compile_commands.json is missing; configure that build first" >&2
    exit 1
  fi
  # The project's own sources in the build, not what the build generates.
  units=()
  while IFS= read -r unit; do units+=("$unit"); done < <(
    python3 - "$build/compile_commands.json" "$root" <<'EOF'
import json, os, sys
commands, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.startswith("..") or relative.startswith("build"):
        continue
    if relative in seen:
        continue
    seen.add(relative)
    print(relative)
EOF
  )
  report=$(mktemp)
  # The commands as clang reads them: an option only GCC knows (the trace's
  # TLS descriptors) would stop clang-tidy before it looked at the file.
  commands=$(mktemp -d)
  python3 - "$build/compile_commands.json" "$commands/compile_commands.json" <<'EOF'
import json, sys
gcc_only = {"-mtls-dialect=gnu2"}
entries = json.load(open(sys.argv[1]))
for entry in entries:
    if "arguments" in entry:
        entry["arguments"] = [a for a in entry["arguments"] if a not in gcc_only]
    if "command" in entry:
        entry["command"] = " ".join(w for w in entry["command"].split(" ") if w not in gcc_only)
json.dump(entries, open(sys.argv[2], "w"))
EOF
  printf '%s\n' "${units[@]}" |
    xargs -P "$jobs" -n 2 clang-tidy -p "$commands" --quiet >"$report" 2>&1 || true
  rm -rf "$commands"
  # One line per finding, in the file it is in, each once. Findings placed in
  # a system header (a standard function a test replaces, a path the analyzer
  # followed into a library) are not the sources' own and are left out. A
  # file clang-tidy could not read at all is a finding too.
  findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): |^error: ' "$report" |
    grep -v "^/usr/" | sed -E "s|^$root/||; s|[^/]+/[.][.]/||g" | sort -u || true)
  rm -f "$report"
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings" >&2
    echo "style: clang-tidy found $(printf '%s\n' "$findings" | wc -l) problems (above)" >&2
    failed=1
  else
    echo "style: clang-tidy found nothing in ${#units[@]} sources and their headers"
  fi
else
  missing clang-tidy
fi

exit "$failed"

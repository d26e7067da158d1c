#!/usr/bin/env bash
# The live views in a real terminal, a tmux pane.
#
# status --watch: a script jogs X and then watches X and Y on a virtual card.
# The test captures the pane while the table is redrawn in place, checks that
# it updates (the counter and X's position), presses Ctrl-C and checks that
# the terminal is given back: the shell's screen as it was, the cursor shown,
# the keyboard echoed again, exit code 0, and the rest of the script not run.
#
# A blocking move far enough to take minutes: its progress line while it
# waits, and Ctrl-C, which stops the axes and exits with 130.
#
# Usage: live_view.sh KYNCTL [TMUX]
set -euo pipefail

kynctl=$1
tmux=${2:-tmux}
command -v "$tmux" >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }

work=$(mktemp -d)
socket=$work/tmux.sock
t() { TERM=xterm "$tmux" -S "$socket" -f /dev/null "$@"; }
# The pane's shell may still be writing into its home ($work) as the server goes: try the
# removal again after it has had a moment, and never let the cleanup decide the verdict.
cleanup() {
  t kill-server >/dev/null 2>&1 || true
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work" 2>/dev/null; } || true
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- pane:" >&2
  t capture-pane -p -t live >&2 || true
  exit 1
}
pane() { t capture-pane -p -t live; }
pane_flag() { t display-message -p -t live "#{$1}"; }
wait_for() {
  local pattern=$1 tenths=$(($2 * 10)) i
  for ((i = 0; i < tenths; i++)); do
    pane | grep -qE -- "$pattern" && return 0
    sleep 0.1
  done
  fail "the pane never showed /$pattern/"
}
echo_mode() {
  t send-keys -t live "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?echo' | sed 's/^/mode:/'" Enter
}

printf 'jog X 20000\nstatus X,Y --watch 100\ninfo\n' >"$work/watch.kyn"

t new-session -d -s live -x 100 -y 30 \
  "env -i PATH=/usr/bin:/bin TERM=screen HOME=$work bash --norc --noprofile -i"
t send-keys -t live "PS1='ready> '; echo before-the-view" Enter
wait_for '^before-the-view' 10
echo_mode
wait_for '^mode:echo$' 10

t send-keys -t live "'$kynctl' --sim script '$work/watch.kyn'; echo exit=\$?" Enter
wait_for 'update [3-9] ' 30
first=$(pane)
[ "$(pane_flag alternate_on)" = 1 ] || fail "the watch does not draw on the alternate screen"
[ "$(pane_flag cursor_flag)" = 0 ] || fail "the cursor shows during the watch"
grep -qE '^axis +motor +encoder +vel setting +done' <<<"$first" || fail "no table header"
grep -qE '^X +-?[0-9]+ +-?[0-9]+ ' <<<"$first" || fail "no row for X"
grep -qE '^Y +-?[0-9]+ +-?[0-9]+ ' <<<"$first" || fail "no row for Y"
grep -qE '^Z ' <<<"$first" && fail "a row for Z, which was not asked for"
[ "$(grep -c '^axis ' <<<"$first")" = 1 ] || fail "the table is drawn more than once"
first_update=$(grep -oE 'update [0-9]+' <<<"$first")

# Redrawn in place: a later update, still one table at the top.
sleep 0.5
wait_for 'update ([1-9][0-9]+|[7-9]) ' 30
second=$(pane)
second_update=$(grep -oE 'update [0-9]+' <<<"$second")
[ "$first_update" != "$second_update" ] || fail "the table did not update"
# X jogs, so its motor position moves on between the two captures.
first_x=$(awk '$1 == "X" {print $2}' <<<"$first")
second_x=$(awk '$1 == "X" {print $2}' <<<"$second")
[ "$first_x" != "$second_x" ] || fail "X's position did not change while it jogged ($first_x)"
[ "$(grep -c '^axis ' <<<"$second")" = 1 ] || fail "the table is drawn more than once"
[ "$(head -n 1 <<<"$second" | grep -c '^kynctl status')" = 1 ] || fail "the view scrolled"

t send-keys -t live C-c
wait_for '^exit=0$' 10
[ "$(pane_flag alternate_on)" = 0 ] || fail "the alternate screen is still on after Ctrl-C"
[ "$(pane_flag cursor_flag)" = 1 ] || fail "the cursor is hidden after Ctrl-C"
after=$(pane)
grep -q '^before-the-view' <<<"$after" || fail "the shell's screen did not come back"
grep -qE '^axis +motor' <<<"$after" && fail "the table is left on the shell's screen"
grep -q '^library ' <<<"$after" && fail "the script went on after Ctrl-C ended the watch"
t send-keys -t live clear Enter
wait_for '^ready>' 10
echo_mode
wait_for '^mode:echo$' 10

t send-keys -t live "'$kynctl' --sim move X,Y 5000000 --wait 20000; echo exit=\$?" Enter
wait_for '^X -?[0-9]+  Y -?[0-9]+   [0-9.]+ s of 20\.00 s$' 20
t send-keys -t live C-c
wait_for '^exit=130$' 10
after=$(pane)
grep -q '^kynctl: interrupted; stopped X,Y$' <<<"$after" || fail "no word of the stopped axes"
grep -qE ' s of 20\.00 s' <<<"$after" && fail "the progress line was left behind"
echo "status --watch redrew the table in place ($first_update with X at $first_x, then" \
  "$second_update with X at $second_x) and gave" \
  "the terminal back; a blocking move showed its progress and stopped on Ctrl-C"

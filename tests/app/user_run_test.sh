#!/usr/bin/env bash
# The app started as a user starts it: `vidmorph FILE...` on an X display
# (a private Xvfb), Convert clicked with the mouse. Every checked file (all
# three: a video, an AVI, an MP3) is converted into the saved output folder
# and reads back; the batch ends with the "Information" message box.
#
#   user_run_test.sh SCRIPTS_DIR VIDMORPH APP_SAMPLE_MEDIA VIDMORPH_CLI
set -euo pipefail
scripts=$1 app=$2 samples=$3 cli=$4
source "$scripts/xvfb-session.sh"
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "user_run_test: $tool missing (scripts/install-deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
  app_stop
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "user_run_test: $*" >&2; exit 1; }

xvfb_start "$work"
mkdir -p "$work/in" "$work/out"
"$samples" "$work/in"
app_settings "$work" "$work/out" 0  # iPod (*.mp4)
app_start "$work" "$app" "$work/in/holiday.mp4" "$work/in/interview.avi" "$work/in/theme song.mp3" 2>"$work/app.log"

window=$(app_window 30)
[[ -n $window ]] || { cat "$work/app.log" >&2; fail "the main window did not show"; }
start_batch "$window" "$work/out" || { cat "$work/app.log" >&2; fail "Convert did not start a batch"; }

message=
for _ in $(seq 1200); do
  message=$(DISPLAY=$XVFB_DISPLAY xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -1 || true)
  [[ -n $message ]] && break
  kill -0 "$APP_PID" 2>/dev/null || { cat "$work/app.log" >&2; fail "the app ended during the batch"; }
  sleep 0.1
done
[[ -n $message ]] || fail "no message box after two minutes; written: $(ls "$work/out")"

expected=("holiday.mp4" "interview.mp4" "theme song.mp4")
[[ $(ls "$work/out" | wc -l) == 3 ]] || fail "expected ${expected[*]}, found: $(ls "$work/out")"
for name in "${expected[@]}"; do
  [[ -s $work/out/$name ]] || fail "$name missing or empty"
  "$cli" --probe "$work/out/$name" >"$work/probe.txt" || { cat "$work/probe.txt" >&2; fail "$name does not read back"; }
done
probe=$("$cli" --probe "$work/out/holiday.mp4")
[[ $probe == *"Video Size: 320x240"* ]] || fail "holiday.mp4 is not the iPod's 320x240: $probe"

# A second start hands a folder to this window (its files are added) and
# ends; the window lives on.
mkdir "$work/more" && cp "$work/in/"* "$work/more/"
DISPLAY=$XVFB_DISPLAY xdotool windowactivate --sync "$message" key Return 2>/dev/null || true
for _ in $(seq 50); do
  DISPLAY=$XVFB_DISPLAY xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 || break
  sleep 0.1
done
app_env "$work" timeout 20 "$app" "$work/more" 2>>"$work/app.log" ||
  fail "a second start did not hand its file over and end"
sleep 2
kill -0 "$APP_PID" 2>/dev/null || { cat "$work/app.log" >&2; fail "the window ended when a second start handed a file over"; }
echo "user_run_test: Convert clicked, ${#expected[@]} files written and read back; a second start handed its file over"

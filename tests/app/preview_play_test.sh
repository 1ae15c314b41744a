#!/usr/bin/env bash
# Play in the preview as a user presses it, on a private X server with a
# window manager, once without and once with a sound server: for a 4:2:0
# H.264 MP4, an MJPEG AVI (in a folder with a non-ASCII name) and a Theora
# Ogg file the panel shows the picture GStreamer's own decode gives (within
# a tolerance), the program keeps running, and it prints nothing.
#
#   preview_play_test.sh SCRIPTS_DIR VIDMORPH APP_WINDOW_GRAB APP_PREVIEW_COMPARE
set -euo pipefail
scripts=$1 app=$2 grab=$3 compare=$4
source "$scripts/xvfb-session.sh"
for tool in Xvfb xdotool openbox pulseaudio gst-launch-1.0; do
  command -v $tool >/dev/null || { echo "preview_play_test: $tool missing (scripts/install-deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
WM_PID= SOUND_PID=
stop_sound() {
  if [[ -n $SOUND_PID ]]; then kill "$SOUND_PID" 2>/dev/null || true; wait "$SOUND_PID" 2>/dev/null || true; fi
  SOUND_PID=
}
cleanup() {
  app_stop
  stop_sound
  if [[ -n $WM_PID ]]; then kill "$WM_PID" 2>/dev/null || true; wait "$WM_PID" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "preview_play_test: $*" >&2; exit 1; }
gst() { GST_REGISTRY=$work/registry.bin gst-launch-1.0 -q "$@"; }

# SMPTE bars (a still picture) and ticks, three seconds.
mkdir -p "$work/in/Sub Folder ñ"
bars="videotestsrc num-buffers=75 pattern=smpte"
ticks="audiotestsrc num-buffers=30 wave=ticks ! audioconvert"
gst mp4mux name=m ! filesink location="$work/in/h264.mp4" \
  $bars ! video/x-raw,format=I420,width=640,height=480,framerate=25/1 ! x264enc speed-preset=superfast ! m. \
  $ticks ! avenc_aac ! m.
gst avimux name=m ! filesink location="$work/in/Sub Folder ñ/clip one.avi" \
  $bars ! video/x-raw,format=I420,width=352,height=288,framerate=25/1 ! jpegenc ! m. \
  $ticks ! audio/x-raw,format=S16LE ! m.
gst oggmux name=m ! filesink location="$work/in/theora.ogv" \
  $bars ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! theoraenc ! m. $ticks ! vorbisenc ! m.
files=("$work/in/h264.mp4" "$work/in/Sub Folder ñ/clip one.avi" "$work/in/theora.ogv")
for i in "${!files[@]}"; do
  gst filesrc location="${files[$i]}" ! decodebin ! videoconvert ! video/x-raw,format=RGB ! \
    pngenc snapshot=true ! filesink location="$work/reference$i.png"
done

xvfb_start "$work"
DISPLAY=$XVFB_DISPLAY openbox >"$work/openbox.log" 2>&1 &
WM_PID=$!
app_settings "$work" "$work" 0

# Starts the program on FILE, selects its row, presses Play and compares.
play_and_compare() {
  local file=$1 reference=$2 sound=$3 window px py pw ph
  : >"$work/app.log"
  app_start "$work" "$app" "$file" 2>"$work/app.log"
  window=$(app_window 30)
  [[ -n $window ]] || { cat "$work/app.log" >&2; fail "the main window did not show"; }
  # The window painted: its grab shows the preview panel (at most 30 s).
  local painted=0 panel=""
  while :; do
    app_env "$work" "$grab" "$window" "$work/before.png"
    panel=$("$compare" "$work/before.png") && break
    ((++painted < 300)) || fail "no preview panel in the window"
    sleep 0.1
  done
  read -r px py pw ph <<<"$panel"
  # Waits for the state, not for a time: the row comes once the file is
  # probed and the picture once the player has started, both later on a
  # busy machine. Until the panel shows the picture (at most 60 s), the row
  # is selected and Play pressed again every 5 s. The list's empty part
  # takes the focus; Down selects the first row; Play is the first of the
  # three buttons centred below the panel.
  local waited=0 result=""
  while :; do
    if ((waited % 50 == 0)); then
      DISPLAY=$XVFB_DISPLAY xdotool mousemove --window "$window" 300 200 click 1 key Down
      sleep 0.5
      DISPLAY=$XVFB_DISPLAY xdotool mousemove --window "$window" $((px + pw / 2 - 30)) $((py + ph + 16)) click 1
    fi
    sleep 0.1
    waited=$((waited + 1))
    kill -0 "$APP_PID" 2>/dev/null || { cat "$work/app.log" >&2; fail "Play ended the program (sound server $sound): $file"; }
    app_env "$work" "$grab" "$window" "$work/after.png"
    result=$("$compare" "$work/before.png" "$work/after.png" "$reference" 25) && break
    ((waited < 600)) || fail "sound server $sound, $(basename "$file"): $result"
  done
  echo "preview_play_test: sound server $sound, $(basename "$file"): $result"
  [[ ! -s $work/app.log ]] || { cat "$work/app.log" >&2; fail "the program printed messages (sound server $sound)"; }
  app_stop
}

for sound in off on; do
  if [[ $sound == on ]]; then
    XDG_RUNTIME_DIR=$work HOME=$work pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm \
      -L module-null-sink -L module-native-protocol-unix >"$work/pulseaudio.log" 2>&1 &
    SOUND_PID=$!
    for _ in $(seq 50); do [[ -S $work/pulse/native ]] && break; sleep 0.1; done
    [[ -S $work/pulse/native ]] || { cat "$work/pulseaudio.log" >&2; fail "the sound server did not start"; }
  fi
  for i in "${!files[@]}"; do play_and_compare "${files[$i]}" "$work/reference$i.png" $sound; done
  stop_sound
done

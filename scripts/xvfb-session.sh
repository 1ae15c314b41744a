# Sourced by the scripts that run the desktop app on a private X server.
#
#   xvfb_start WORKDIR      starts Xvfb on a free display; sets XVFB_DISPLAY (":N")
#   xvfb_stop               stops it (safe to call twice)
#   app_settings WORKDIR FOLDER FORMAT
#                           a settings store under WORKDIR/config with that
#                           output folder and format list index
#   app_env WORKDIR CMD...  runs CMD as the app runs: on that display, with the
#                           settings store and data folder (presets) of
#                           WORKDIR, no Wayland, no session bus
#                           (nothing inhibits or notifies on the user's desktop),
#                           quiet Qt logging
#   app_start WORKDIR CMD...
#                           the same in the background; sets APP_PID
#   app_stop                ends it (safe to call twice)
#   app_window [TIMEOUT]    the main window's X id once it shows
#   click_convert WINDOW    clicks Convert with the mouse
#   start_batch WINDOW FOLDER
#                           clicks Convert until a file appears in the output
#                           folder (a click while files are still being listed
#                           does nothing); fails after five tries
#
# Needs Xvfb (apt-get install xvfb).

XVFB_PID=
XVFB_DISPLAY=
APP_PID=

xvfb_start() {
  local work=$1
  command -v Xvfb >/dev/null || { echo "Xvfb missing (apt-get install xvfb)" >&2; return 1; }
  # Xvfb writes the number of the free display it took to descriptor 3.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$work/xvfb.log" >&2; return 1; }
    sleep 0.1
  done
  XVFB_DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  [[ $XVFB_DISPLAY != ":" ]] || { echo "Xvfb did not start" >&2; return 1; }
}

xvfb_stop() {
  if [[ -n $XVFB_PID ]]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  XVFB_PID=
}

app_settings() {
  local work=$1 folder=$2 format=$3
  mkdir -p "$work/config/Zentrovo"
  cat >"$work/config/Zentrovo/Vidmorph.conf" <<CONF
[General]
Output%20Folder=$folder
ComboOutputFormat=$format
Overwrite=0
DropDownItems=27
LetterBox=0
CONF
}

# Replaces the calling (sub)shell with CMD in the app's environment.
_app_exec() {
  local work=$1; shift
  exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY="$XVFB_DISPLAY" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" QT_LOGGING_RULES="*.debug=false" "$@"
}

app_env() { (_app_exec "$@"); }

app_start() {
  (_app_exec "$@") &
  APP_PID=$!
}

app_stop() {
  if [[ -n $APP_PID ]]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  APP_PID=
}

# The main window's X id once it shows (empty after TIMEOUT seconds).
app_window() {
  local timeout=${1:-30} id=
  for _ in $(seq $((timeout * 10))); do
    id=$(DISPLAY=$XVFB_DISPLAY xdotool search --onlyvisible --name '^Vidmorph$' 2>/dev/null | head -1 || true)
    [[ -n $id ]] && break
    sleep 0.1
  done
  echo "$id"
}

# Clicks the Convert button of the main window WINDOW with the mouse. The
# button is the fifth of the tool panel's 65 x 65 buttons (6 pixels margin,
# 3 between them) below the menu bar.
click_convert() {
  local window=$1 x y
  eval "$(DISPLAY=$XVFB_DISPLAY xdotool getwindowgeometry --shell "$window")"
  x=$((X + 6 + 4 * 68 + 32))
  y=$((Y + 60))
  DISPLAY=$XVFB_DISPLAY xdotool mousemove "$x" "$y" click 1
}

start_batch() {
  local window=$1 folder=$2
  for _ in 1 2 3 4 5; do
    click_convert "$window"
    for _ in $(seq 30); do
      [[ -n $(ls -A "$folder") ]] && return 0
      sleep 0.1
    done
  done
  return 1
}

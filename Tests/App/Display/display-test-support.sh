# Shared by the scripts that start the real `tamrel` on a real X server
# (Xvfb, no window manager) and drive it with xdotool. Source it with the
# script's own arguments: on the first pass it makes a private home (no saved
# account, no settings, a runtime folder of its own so the single-instance
# socket meets no other Tamrel) and runs the script again on a private X
# server; on the second pass it only defines the helpers.
#
# The script sets `screenshots` (a folder) and `log` (tamrel's output) before
# it calls fail.

if [ -z "${TAMREL_ON_XVFB:-}" ]; then
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  mkdir -p -m 700 "$home/runtime" "$home/data" "$home/config" "$home/cache"
  export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
  export TAMREL_ON_XVFB=1
  # The tests' offscreen platform must not reach the application.
  unset QT_QPA_PLATFORM
  "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
  exit $?
fi
export QT_QPA_PLATFORM=xcb

# The brightness (0-255) of one pixel of a screenshot.
brightness() {
  convert "$1" -crop "1x1+$2+$3" +repage -format '%[fx:int(255*intensity)]' info:
}

# Whether X window `$1` stacks above X window `$2` (decimal ids): xwininfo
# lists the root's children from the top of the stack down.
stacked_above() {
  local upper lower
  upper="$(printf '0x%x' "$1")"
  lower="$(printf '0x%x' "$2")"
  xwininfo -root -children | awk -v upper="$upper" -v lower="$lower" '
    $1 == upper { u = NR } $1 == lower { l = NR }
    END { exit !(u && l && u < l) }'
}

# The X window that has the keyboard focus, as a decimal id.
focused_window() {
  xdotool getwindowfocus 2>/dev/null || true
}

fail() {
  echo "FAIL: $*" >&2
  echo "--- tamrel's output:" >&2
  cat "$log" >&2 || true
  exit 1
}

# The first visible window whose name matches the pattern, waited for up to
# `$2` tenths of a second (default 50); empty when none showed.
wait_for_window() {
  local found=""
  for _ in $(seq 1 "${2:-50}"); do
    found="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# Waits up to three seconds for every visible window matching the pattern
# to go; false when one is still there.
wait_until_gone() {
  for _ in $(seq 1 30); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1
}

# The size of X window `$1` as WIDTHxHEIGHT.
window_size() {
  xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}

# Sets left, top, width and height to X window `$1`'s place on the screen.
read_geometry() {
  local info
  info="$(xwininfo -id "$1")"
  width="$(awk '/^ *Width:/ { print $2 }' <<<"$info")"
  height="$(awk '/^ *Height:/ { print $2 }' <<<"$info")"
  left="$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")"
  top="$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")"
}

# A first start shows the welcome tour over the window; Return continues
# through its three pages and closes it.
go_through_the_tour() {
  local tour
  tour="$(wait_for_window '^Welcome Tour$')"
  [ -n "$tour" ] || fail "the welcome tour did not open on a first start"
  xdotool mousemove --sync 5 5
  for _ in 1 2 3; do
    xdotool key --clearmodifiers Return
    sleep 0.3
  done
  wait_until_gone '^Welcome Tour$' || fail "Return three times left the tour open"
}

# Clicks "Explore sample data", the welcome screen's right-hand card, in
# window `$1`, and waits for the demo's "users" collection to name it.
explore_sample_data() {
  read_geometry "$1"
  xdotool mousemove --sync "$((left + width / 2 + 128))" "$((top + height / 2 + 40))" click 1
  for _ in $(seq 1 50); do
    [ "$(xdotool getwindowname "$1")" = "users" ] && break
    sleep 0.1
  done
  xdotool mousemove --sync 5 5
  [ "$(xdotool getwindowname "$1")" = "users" ] ||
    fail "clicking \"Explore sample data\" left the window titled \"$(xdotool getwindowname "$1")\""
}

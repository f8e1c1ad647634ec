# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts whose tests need an X display. start_xvfb_display <folder> starts an Xvfb
# of its own (its log and display number go into the folder), exports DISPLAY and sets xvfb_pid;
# the caller ends the server when it is done with it.
start_xvfb_display() {
  local folder="$1"
  local display_file="$folder/xvfb-display"
  mkdir -p "$folder"
  rm -f "$display_file"
  # Xvfb picks a free display number and writes it to the file. Without -noreset it would reset
  # whenever its last client leaves, and refuse a test that connects meanwhile.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" </dev/null \
    >"$folder/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$folder/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "Xvfb gave no display" >&2; return 1; }
  DISPLAY=":$(head -n 1 "$display_file")"
  export DISPLAY
}

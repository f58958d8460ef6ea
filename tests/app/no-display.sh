#!/usr/bin/env bash
# no-display.sh BREVANTO - the window program where no display can be reached prints one line that
# says what is missing and how to run it, and exits 1, whatever way the display is missing.
set -uo pipefail
program=$1
failures=0
# Each case: a name, then the environment (no X or Wayland display is left from the caller).
cases=(
  "nothing set|"
  "X display that nobody serves|DISPLAY=:4711"
  "Wayland asked for, no compositor|QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=brevanto-none"
  "X asked for by name, nothing set|QT_QPA_PLATFORM=xcb"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a vars <<<"${c#*|}"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "${vars[@]}" \
        timeout 20 "$program" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || [[ "$out" != *"no display"*"xvfb-run brevanto"* ]]; then
    echo "FAIL ($name): exit $rc, printed:"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "no-display message checked in ${#cases[@]} cases"
exit $((failures > 0))

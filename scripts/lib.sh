# Shared by the scripts: the Debian packages the project needs, installing what is missing,
# and the CMake build. Source it; do not run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
# Parallel jobs for builds and tests; set JOBS to share a machine with others.
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# To build and run the program (and make its man page).
PACKAGES_BUILD=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
                libmpg123-dev libpulse-dev libopenmpt-dev libsoundtouch-dev libssl-dev
                qt6-qpa-plugins help2man qt6-translations-l10n qt6-l10n-tools
                fonts-arphic-uming fonts-wqy-zenhei)
# To make the sample that scripts/run offers.
PACKAGES_SAMPLE=(lame espeak-ng sox)
# To build and run the tests (sound server, encoders, fuzzing compiler, screenshots, the checkers
# of the installed desktop files, the Debian package tools, and the players and checker that the
# player-ready pieces are measured with).
PACKAGES_TEST=(libgtest-dev libgmock-dev "${PACKAGES_SAMPLE[@]}" pulseaudio pulseaudio-utils mpg123
               ffmpeg mp3val
               xvfb xauth x11-utils imagemagick clang libclang-rt-14-dev
               desktop-file-utils appstream dpkg-dev file clang-format)
# Only for scripts/bench: its library and the tools our cut and decode are measured against.
PACKAGES_BENCH_BUILD=(libbenchmark-dev)
PACKAGES_BENCH=("${PACKAGES_BENCH_BUILD[@]}" ffmpeg mp3splt hyperfine)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing PACKAGE... - apt-get install only what dpkg does not have yet.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [CMAKE ARGS...] [-- TARGETS...]
configure_and_build() {
  local dir=$1; shift
  local cmake_args=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
    cmake_args+=("$1"); shift
  done
  cmake -S "$ROOT" -B "$dir" "${cmake_args[@]}" >/dev/null
  if [ ${#targets[@]} -eq 0 ]; then
    cmake --build "$dir" -j "$JOBS"
  else
    cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
  fi
}

# build_program TARGETS... - builds the program alone in build/. A first configure leaves out the
# tests and benchmarks, so that their libraries are not needed; a tree already configured keeps
# its choice (scripts/test turns them on).
build_program() {
  local args=()
  [ -f "$BUILD/CMakeCache.txt" ] || args=(-DBREVANTO_BUILD_TESTS=OFF -DBREVANTO_BUILD_BENCH=OFF)
  configure_and_build "$BUILD" "${args[@]}" -- "$@"
}

# A private PulseAudio server for tests: a pipe sink that takes audio at the pace of the clock,
# the default, which the playback tests record; and a second one alike that nobody reads, for the
# tests that only need something to play into (BREVANTO_PULSE_QUIET_SINK), so that what they play
# is never mixed into a recording taken beside them. (A null sink would not do: its latency is so
# long that a position moves only after a second or more.)
# Sets PULSE_SERVER, BREVANTO_PULSE_PID, BREVANTO_PULSE_DIR, BREVANTO_PULSE_PIPE and
# BREVANTO_PULSE_QUIET_SINK.
start_test_pulse() {
  BREVANTO_PULSE_DIR=$(mktemp -d /tmp/brevanto-pulse.XXXXXX)
  BREVANTO_PULSE_PIPE="$BREVANTO_PULSE_DIR/sink.pipe"
  cat > "$BREVANTO_PULSE_DIR/default.pa" <<PA
load-module module-native-protocol-unix socket=$BREVANTO_PULSE_DIR/native auth-anonymous=1
load-module module-pipe-sink file=$BREVANTO_PULSE_PIPE sink_name=brevanto_pipe use_system_clock_for_timing=yes format=s16le rate=44100 channels=2
load-module module-pipe-sink file=$BREVANTO_PULSE_DIR/quiet.pipe sink_name=brevanto_quiet use_system_clock_for_timing=yes format=s16le rate=44100 channels=2
set-default-sink brevanto_pipe
PA
  HOME="$BREVANTO_PULSE_DIR" XDG_RUNTIME_DIR="$BREVANTO_PULSE_DIR" XDG_CONFIG_HOME="$BREVANTO_PULSE_DIR" \
    pulseaudio -n -F "$BREVANTO_PULSE_DIR/default.pa" --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --log-target="file:$BREVANTO_PULSE_DIR/pulse.log" </dev/null >/dev/null 2>&1 &
  BREVANTO_PULSE_PID=$!
  BREVANTO_PULSE_QUIET_SINK=brevanto_quiet
  export PULSE_SERVER="unix:$BREVANTO_PULSE_DIR/native" BREVANTO_PULSE_PID BREVANTO_PULSE_DIR BREVANTO_PULSE_PIPE \
    BREVANTO_PULSE_QUIET_SINK
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "The test sound server did not start; its log:" >&2
  cat "$BREVANTO_PULSE_DIR/pulse.log" >&2
  return 1
}

stop_test_pulse() {
  [ -n "${BREVANTO_PULSE_PID:-}" ] || return 0
  kill -TERM "$BREVANTO_PULSE_PID" 2>/dev/null || true
  wait "$BREVANTO_PULSE_PID" 2>/dev/null || true
  rm -rf "$BREVANTO_PULSE_DIR"
  BREVANTO_PULSE_PID=
}

# cpu_pin COUNT - sets pin to the taskset that runs a benchmark's command on COUNT CPUs ("all":
# every CPU of the set), taken from the front of BENCH_CPUS (a taskset list, by default every CPU),
# so that benchmarks run side by side on a shared machine each keep to their own CPUs.
cpu_pin() {
  local set=${BENCH_CPUS:-} cpus=()
  if [ -z "$set" ]; then
    pin=()
    [ "$1" = all ] || pin=(taskset -c "0-$(($1 - 1))")
    return
  fi
  mapfile -t cpus < <(python3 -c '
import sys
for part in sys.argv[1].split(","):
    lo, _, hi = part.partition("-")
    for c in range(int(lo), int(hi or lo) + 1): print(c)' "$set")
  local n=${#cpus[@]}
  [ "$1" = all ] || n=$1
  [ "$n" -le ${#cpus[@]} ] || { echo "BENCH_CPUS=$set has fewer than $n CPUs" >&2; exit 2; }
  pin=(taskset -c "$(IFS=,; echo "${cpus[*]:0:$n}")")
}

#!/usr/bin/env bash
# Runs one GUI test program on an X server of its own: Xvfb picks a free display and
# reports it on a descriptor (no display-number races between parallel tests), with a
# 1920x1200x24 screen at 96 dpi. The program gets a private HOME and XDG folders, a UTF-8
# locale, Qt's xcb platform and the Fusion style. The server and folders go at exit.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/corvexa-gui-XXXXXX")
xpid=""
cleanup() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1200x24 -dpi 96 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 1 400); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xpid" 2>/dev/null; then
    cat "$work/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
display=$(head -n 1 "$work/display")
if [ -z "$display" ]; then
  echo "Xvfb reported no display" >&2
  exit 1
fi

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
# libxkbcommon-x11 hands strndup X atom names that are not NUL-terminated, which
# AddressSanitizer's strict string checks take for an overflow: its strndup is not
# intercepted in GUI programs.
asan_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
# Qt's own leaks at exit are told apart by the library they come through, which only the
# full unwinder reaches: the libraries have no frame pointers.
asan_options="$asan_options:fast_unwind_on_malloc=0"
lsan_options="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-gui.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
set +e
env ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="$lsan_options" DISPLAY=":$display" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion QT_FONT_DPI=96 QT_SCALE_FACTOR=1 \
  QT_ENABLE_HIGHDPI_SCALING=0 QT_ACCESSIBILITY=0 \
  "$@"
rc=$?
set -e
exit $rc

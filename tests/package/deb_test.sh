#!/usr/bin/env bash
# The Debian package as a user gets it: packed from this build with cpack, unpacked into a scratch root with
# dpkg -x, and the program started from there on the test servers' display and sound server. Its main window comes
# up only after start-up has loaded the three default jingles without a message box; the jingles it holds open
# must be those of the scratch root. Then the desktop entry and the metainfo go through their validators.
#
# Usage: deb_test.sh BUILD_DIR VERSION APP_ID     (exit 77: skipped, the test servers are not there)
set -euo pipefail
build=$1
version=$2
app_id=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [[ -z ${DISPLAY:-} || -z ${PULSE_SERVER:-} ]]; then
  [[ -z ${KLANGOR_TEST_SERVERS_REQUIRED:-} ]] || fail "DISPLAY and PULSE_SERVER must be set (scripts/test-servers)"
  echo "SKIP: no test servers (scripts/test-servers start)"
  exit 77
fi

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -z $pid ]] || { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

# Pack.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack"
}
deb=$work/out/klangor_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$work/out")"

# Library dependencies as dpkg-shlibdeps found them, and what the program loads at run time.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6svg6 libportaudio2 libsndfile1 libmpg123-0 libsoxr0 libfftw3-single3 \
  qt6-translations-l10n fonts-wine; do
  [[ $depends =~ (^|, )$package( |,|$) ]] || fail "Depends lacks $package"
done
[[ ! $depends =~ (^|, )klangor( |,|$) ]] || fail "the package depends on itself"

# Unpack and look at what landed where.
root=$(realpath -m "$work/root")
dpkg -x "$deb" "$root"
program=$root/usr/bin/klangor
jingles=$root/usr/share/klangor
for file in usr/bin/klangor usr/lib/libklangor-audio.so.2 "usr/share/applications/$app_id.desktop" \
  usr/share/icons/hicolor/scalable/apps/klangor.svg "usr/share/metainfo/$app_id.metainfo.xml"; do
  [[ -e $root/$file ]] || fail "$file is missing: $(cd "$root" && find . -type f -o -type l)"
done
[[ $(find "$jingles" -name '*.mp3' | wc -l) -eq 3 ]] || fail "not three jingles in usr/share/klangor"
[[ -z $(find "$root/usr/bin" -name '*.mp3') ]] || fail "jingles beside the installed program"
engine=$(ldd "$program" | awk '$1 == "libklangor-audio.so.2" { print $3 }')
[[ -n $engine && $(realpath "$(dirname "$engine")") == "$root/usr/lib" ]] ||
  fail "the program does not find its engine library in the scratch root: $(ldd "$program")"
[[ $("$program" --version) == "Klangor $version" ]] || fail "--version says: $("$program" --version)"

# Start it. A message box at start (a jingle not found, no sound device) is modal and holds the main window back.
QT_QPA_PLATFORM=xcb "$program" >"$work/klangor.log" 2>&1 &
pid=$!
caption="^Klangor 2(${version//./\\.} |\\.0 )" # the start-up caption, or the clock's from its first tick on
if ! timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name "$caption" >/dev/null; then
  cat "$work/klangor.log" >&2
  fail "the main window did not appear; program $(kill -0 "$pid" 2>/dev/null && echo running || echo ended)"
fi
# The default jingles load in the background and are closed once read into memory: one that is not found brings
# up the error box, a second window, within moments.
sleep 2
windows=$(xdotool search --all --onlyvisible --pid "$pid" --name '.*' | wc -l)
[[ $windows -eq 1 ]] || fail "$windows windows: the default jingles were not all found: $(cat "$work/klangor.log")"
[[ -z $(find "/proc/$pid/fd" -lname "$jingles/*.mp3") ]] || fail "the default jingles are held open"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
echo "PASS: $(basename "$deb")"

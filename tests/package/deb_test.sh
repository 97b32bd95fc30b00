#!/usr/bin/env bash
# The Debian package as a user gets it: packed from this build with cpack, checked by lintian (no error, no warning),
# unpacked into a scratch root with dpkg -x (nothing is installed on this machine), and the program started from
# there, in /, on the test servers' display and sound server. Its main window comes up only after start-up has loaded
# the three default jingles without a message box; the jingles it holds open must be those of the scratch root. The
# desktop entry, the playlists' MIME type, the icons, the manual page and the metainfo are checked as the desktop and
# the software centre read them.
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

# Debian's own checks: no error and no warning. Nothing but the package's own control files: its engine library is
# private, so no shlibs and no ldconfig in maintainer scripts.
lintian --no-cfg --display-info --fail-on none "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || {
  cat "$work/lintian.err" >&2
  fail "lintian did not run"
}
cat "$work/lintian.log"
! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[[ $control == "control md5sums " ]] || fail "control archive holds more than control and md5sums: $control"

# Unpack and look at what landed where.
root=$(realpath -m "$work/root")
dpkg -x "$deb" "$root"
program=$root/usr/bin/klangor
jingles=$root/usr/share/klangor
desktop=$root/usr/share/applications/$app_id.desktop
manpage=$root/usr/share/man/man1/klangor.1.gz
for file in usr/bin/klangor "${desktop#"$root/"}" usr/share/mime/packages/klangor.xml \
  usr/share/icons/hicolor/scalable/apps/klangor.svg "usr/share/metainfo/$app_id.metainfo.xml" "${manpage#"$root/"}" \
  usr/share/doc/klangor/copyright usr/share/doc/klangor/changelog.gz; do
  [[ -e $root/$file ]] || fail "$file is missing: $(cd "$root" && find . -type f -o -type l)"
done
[[ $(find "$jingles" -name '*.mp3' | wc -l) -eq 3 ]] || fail "not three jingles in usr/share/klangor"
[[ -z $(find "$root/usr/bin" -name '*.mp3') ]] || fail "jingles beside the installed program"
# The engine lies in the program's own library folder, out of the dynamic linker's search path, and the program
# finds it there through its RUNPATH.
private_libdir='^\./usr/lib/([a-z0-9_-]+/)?klangor$'
while read -r file; do
  [[ $(dirname "$file") =~ $private_libdir ]] || fail "$file is not in the program's own library folder"
done < <(cd "$root" && find . -name 'libklangor-audio.so*')
engine=$(ldd "$program" | awk '$1 == "libklangor-audio.so.2" { print $3 }')
engine_dir=$([[ -z $engine ]] || realpath "$(dirname "$engine")")
[[ -n $engine && .${engine_dir#"$root"} =~ $private_libdir ]] ||
  fail "the program does not find its engine library in the scratch root: $(ldd "$program")"
[[ $("$program" --version) == "Klangor $version" ]] || fail "--version says: $("$program" --version)"

# Start it from /, as a desktop does, as a user without a show of its own (no assignment kept from an earlier run, no
# settings). A message box at start (a jingle not found, no sound device) is modal and holds the main window back.
mkdir -p "$work/xdg"
(cd / && XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" XDG_STATE_HOME="$work/xdg/state" \
  XDG_CACHE_HOME="$work/xdg/cache" QT_QPA_PLATFORM=xcb exec "$program" >"$work/klangor.log" 2>&1) &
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

# The desktop entry opens playlists and shows: it takes a file and names their types, which shared-mime-info gives the
# *.lst and *.kshow files.
desktop-file-validate "$desktop"
grep -qx 'Exec=klangor %f' "$desktop" || fail "the desktop entry does not pass a file: $(grep '^Exec=' "$desktop")"
grep -qx 'MimeType=application/x-klangor-playlist;application/x-klangor-show;' "$desktop" ||
  fail "the desktop entry opens no playlists and shows"
update-mime-database "$root/usr/share/mime" 2>"$work/mime.log" || {
  cat "$work/mime.log" >&2
  fail "update-mime-database"
}
grep -qx 'application/x-klangor-playlist:\*\.lst' "$root/usr/share/mime/globs" ||
  fail "*.lst is not a Klangor playlist: $(cat "$root/usr/share/mime/globs")"
grep -qx 'application/x-klangor-show:\*\.kshow' "$root/usr/share/mime/globs" ||
  fail "*.kshow is not a Klangor show: $(cat "$root/usr/share/mime/globs")"

# The icon in the pixel sizes desktops look for, each as large as its folder says.
for size in 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x$size/apps/klangor.png
  [[ $(file -b "$icon") =~ ^PNG\ image\ data,\ $size\ x\ $size, ]] || fail "${size}x$size icon: $(file -b "$icon")"
done

# The manual page names exactly the options --help names, and every environment variable the program and its engine
# read.
options_in() { grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u; }
help_options=$("$program" --help | grep -E '^ +-' | options_in)
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$manpage" 2>"$work/man.err" | col -bx)
[[ ! -s $work/man.err ]] || fail "the manual page has errors: $(cat "$work/man.err")"
manual_options=$(sed -n '/^OPTIONEN$/,/^[^ ]/p' <<<"$manual" | grep -E '^ {7}-' | options_in)
[[ -n $help_options && $help_options == "$manual_options" ]] ||
  fail "options in --help and the manual page differ: $(diff <(echo "$help_options") <(echo "$manual_options"))"
variables=$(strings "$program" "$engine" | grep -oE '^KLANGOR_[A-Z_]+$' | sort -u)
[[ -n $variables ]] || fail "no KLANGOR_ environment variables found in the program or its engine"
for variable in $variables; do
  grep -qE "^ {7}$variable$" <<<"$manual" || fail "the manual page does not describe $variable"
done

# The software centre's description, with the screenshot it names lying in the source tree at the size it says.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo"
image=$(grep -oE '<image [^>]*>[^<]+</image>' "$metainfo")
[[ $image =~ width=\"([0-9]+)\"\ height=\"([0-9]+)\"\>https://[^/]+/screenshots/([^<]+)\< ]] ||
  fail "no screenshot with its size in the metainfo: $image"
screenshot=$(dirname "$0")/../../src/app/screenshots/${BASH_REMATCH[3]}
[[ $(file -b "$screenshot") =~ ^PNG\ image\ data,\ ${BASH_REMATCH[1]}\ x\ ${BASH_REMATCH[2]}, ]] ||
  fail "the screenshot $screenshot is not a ${BASH_REMATCH[1]}x${BASH_REMATCH[2]} PNG: $(file -b "$screenshot")"
echo "PASS: $(basename "$deb")"

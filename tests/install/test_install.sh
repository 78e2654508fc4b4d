#!/usr/bin/env bash
# Usage: test_install.sh <build folder> <ostrana_vsthost>
# Installs the build into a temporary prefix and loads the installed plug-in as a user would.
# Fails (exit 1) with a line saying what was wrong.
set -euo pipefail
build=$1
vsthost=$2
work=$(mktemp -d /tmp/ostrana_install.XXXXXX)
locked=()
cleanup() {
  for path in "${locked[@]}"; do
    [ "$(id -u)" -ne 0 ] || chattr -R -i "$path" 2>/dev/null || true
    chmod -R u+w "$path" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Read-only for this process, root included (root ignores permission bits, not the immutable flag).
lock() {
  chmod -R a-w "$1"
  locked+=("$1")
  if [ "$(id -u)" -eq 0 ]; then chattr -R +i "$1" || fail "cannot make $1 read-only"; fi
  touch "$1/probe" 2>/dev/null && fail "$1 is still writable"
  return 0
}
checksum() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
# The plug-in in a clean user environment: no installation directory set, no display.
load() {
  env -u OSTRANA_INSTALL_DIR -u DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$1" \
    "$vsthost" "$2" 256 >"$work/host.out" 2>&1 || { cat "$work/host.out" >&2; fail "the host could not run $2"; }
}

# --- The layout of an installation ---
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share/ostrana
[ -f "$prefix/lib/vst/OstranaVst.so" ] || fail "no lib/vst/OstranaVst.so"
[ -f "$prefix/lib/vst/OstranaVst.core" ] || fail "no lib/vst/OstranaVst.core beside the loader"
[ ! -e "$prefix/lib/vst/OstranaVstTest.so" ] || fail "the test plug-in was installed"
[ -f "$share/options.ini" ] || fail "no default options.ini"
[ -n "$(ls "$share/skins")" ] || fail "no skins in share/ostrana"
[ ! -e "$share/skins/.skingen-stamp" ] || fail "the build's stamp file was installed"
stamps=$(find "$prefix" -name '.*-stamp')
[ -z "$stamps" ] || fail "build stamp files were installed: $stamps"
[ -f "$prefix/share/doc/ostrana/LICENSE" ] || fail "no licence"
[ -f "$share/factory/factory.bank" ] || fail "no factory bank in share/ostrana/factory"
[ ! -e "$share/banks" ] || fail "the build tree's banks were installed"
if [ -x "$build/OstranaTarn_Live_All/OstranaHost" ]; then
  [ -x "$prefix/bin/OstranaHost" ] || fail "no bin/OstranaHost"
  desktop=$prefix/share/applications/ostrana.desktop
  [ -f "$desktop" ] || fail "no desktop entry share/applications/ostrana.desktop"
  grep -qx "Exec=OstranaHost" "$desktop" || fail "the desktop entry does not start OstranaHost"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon.svg for the desktop entry"
  # Both informational options answer without a display and exit 0.
  env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/OstranaHost" --version >"$work/version.out" 2>&1 ||
    fail "OstranaHost --version failed: $(cat "$work/version.out")"
  grep -Eqx "OstranaHost [0-9]+\.[0-9]+(\.[0-9]+)*" "$work/version.out" ||
    fail "OstranaHost --version printed: $(cat "$work/version.out")"
  env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/OstranaHost" --help >"$work/help.out" 2>&1 ||
    fail "OstranaHost --help failed: $(cat "$work/help.out")"
  grep -q "^Usage: OstranaHost" "$work/help.out" || fail "OstranaHost --help printed: $(cat "$work/help.out")"
  grep -q -- "--version" "$work/help.out" || fail "OstranaHost --help does not name --version"
fi

# --- System-wide: read-only resources, state in the user's own folder ---
# The defaults ask for one session log, so that loading writes state (the log and options.ini):
# a log in the user's folder shows that the installed defaults were found and copied there.
sed -i 's/^log once = false/log once = true/' "$share/options.ini"
grep -q "^log once = true" "$share/options.ini" || fail "cannot prepare the default options"
lock "$prefix"
before=$(checksum "$prefix")
home=$work/home
mkdir -p "$home"
load "$home" "$prefix/lib/vst/OstranaVst.so"
state=$home/.local/share/ostrana
[ -f "$state/Session.htm" ] || fail "no session log in the per-user folder $state"
grep -q "log once = false" "$state/options.ini" || fail "the one-time log switch was not reset in $state/options.ini"
[ "$before" = "$(checksum "$prefix")" ] || fail "the installation changed"
# A first start: the factory bank became the user's bank 0, and the plug-in plays its first program.
cmp -s "$share/factory/factory.bank" "$state/banks/0.bank" || fail "the factory bank is not the user's bank 0"
grep -q "^program: Clean Corvane$" "$work/host.out" || fail "not on the factory bank's first program: $(grep program "$work/host.out")"

# --- For one user: resources in ~/.local/share/ostrana, a plain copy of the plug-in in ~/.vst ---
user=$work/user
cmake --install "$build" --prefix "$user/.local" >/dev/null
sed -i 's/^log once = false/log once = true/' "$user/.local/share/ostrana/options.ini"
mkdir -p "$user/.vst"
cp "$user/.local/lib/vst/OstranaVst.so" "$user/.local/lib/vst/OstranaVst.core" "$user/.vst/"
lock "$user/.vst"
load "$user" "$user/.vst/OstranaVst.so"
ustate=$user/.local/share/ostrana
[ -f "$ustate/Session.htm" ] || fail "no session log in $ustate"
grep -q "log once = false" "$ustate/options.ini" || fail "the one-time log switch was not reset in $ustate"
cmp -s "$ustate/factory/factory.bank" "$ustate/banks/0.bank" || fail "the factory bank is not bank 0 in $ustate"
# A user's own bank is never replaced: a later start with a changed bank 0 keeps it.
printf 'mine' >>"$ustate/banks/0.bank"
cp "$ustate/banks/0.bank" "$work/mine.bank"
load "$user" "$user/.vst/OstranaVst.so"
cmp -s "$work/mine.bank" "$ustate/banks/0.bank" || fail "a start changed the user's bank 0"
echo "installation checks passed"

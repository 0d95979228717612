#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: its file
# list and dependencies, the desktop entry and metainfo validated, the
# version everywhere the same, and the program extracted from the package
# starting and painting its orb with neither the build nor the source folder
# in reach.
# Arguments: <build dir> <source dir> <version> <screenshot dir>
set -euo pipefail
build="$1" src="$2" version="$3" shots="$4"

cd "$build"
cpack -G DEB --config "$build/CPackConfig.cmake" >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
deb="$build/vellomar_${version}_amd64.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$build"/*.deb 2>/dev/null; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

contents="$(dpkg-deb -c "$deb")"
for want in ./usr/bin/vellomar ./usr/share/applications/vellomar.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vellomar.svg \
            ./usr/share/icons/hicolor/48x48/apps/vellomar.png \
            ./usr/share/icons/hicolor/256x256/apps/vellomar.png \
            ./usr/share/metainfo/app.vellomar.vellomar.metainfo.xml \
            ./usr/share/doc/vellomar/README.md; do
  grep -q " $want\$" <<<"$contents" || fail "package lacks $want"
done
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'libwebkit2gtk-4.1-0' <<<"$depends" || fail "dependencies lack libwebkit2gtk-4.1-0: $depends"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "control version $(dpkg-deb -f "$deb" Version) is not $version"
echo "package: $(stat -c %s "$deb") bytes"
echo "Depends: $depends"

root="$(mktemp -d)"
home="$(mktemp -d)"
# WebKit's own processes may still be finishing their writes into the home.
cleanup() { for _ in $(seq 1 50); do rm -rf "$root" "$home" 2>/dev/null && break; sleep 0.1; done; }
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"

desktop-file-validate "$root/usr/share/applications/vellomar.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/app.vellomar.vellomar.metainfo.xml" ||
  fail "metainfo does not validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/app.vellomar.vellomar.metainfo.xml" ||
  fail "metainfo release is not $version"

if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: the run of the extracted program is skipped"
  exit 77
fi
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace here: the run of the extracted program is skipped"
  exit 77
fi
mkdir -p "$shots" "$home/run"
chmod 700 "$home/run"
# The extracted program runs in a private mount namespace in which the
# source and build folders are empty, so it can read nothing from them.
# The screenshot is taken outside the hidden folders and copied out after.
status=0
VELLOMAR_ROOT="$root" VELLOMAR_HOME="$home" VELLOMAR_SHOT="$home/package-run.png" \
VELLOMAR_HIDE="$src $build" VELLOMAR_VERSION="$version" \
  unshare -m bash "$(dirname "${BASH_SOURCE[0]}")/package_run.sh" || status=$?
if [ -f "$home/package-run.png" ]; then
  cp "$home/package-run.png" "$shots/package-run.png"
  echo "screenshot copied to $shots/package-run.png"
fi
exit "$status"

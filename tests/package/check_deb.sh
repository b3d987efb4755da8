#!/bin/sh
# The Debian package that `cpack -G DEB` makes from a build: the programs,
# both manual pages, the PyMOL extension and its plugin archive under
# share/talven; the libraries the programs link (zlib among them) declared
# as dependencies, PyMOL recommended; the packaged talven-cli runs.
#
#     check_deb.sh BUILD_DIR CPACK
#
# Exit status 77 (a skip for CTest) where dpkg-deb or dpkg-shlibdeps
# (Debian's dpkg-dev) is missing.
set -eu
build=$1
cpack=$2
for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is missing (Debian package dpkg-dev)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

"$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB: $(tail -5 "$work/cpack.log")"
set -- "$work"/talven_*.deb
[ -f "$1" ] || fail "cpack made no talven_*.deb: $(ls "$work")"
deb=$1

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"
for file in ./usr/bin/talven ./usr/bin/talven-cli ./usr/share/man/man1/talven.1 \
    ./usr/share/man/man1/talven-cli.1 ./usr/share/talven/talven.py \
    ./usr/share/talven/talven-plugin.zip; do
    grep -qx "$file" "$work/files" || fail "$deb lacks $file; it holds: $(tr '\n' ' ' <"$work/files")"
done
# Nothing of the build or the tests.
if grep -v -e '^\./usr/bin/' -e '^\./usr/share/man/' -e '^\./usr/share/talven/' \
    -e '^\./usr/$' -e '^\./usr/share/$' "$work/files" >"$work/other"; then
    fail "$deb also holds: $(tr '\n' ' ' <"$work/other")"
fi

dpkg-deb -I "$deb" >"$work/info"
for field in "Package: talven" "Architecture: " "Depends: .*libc6" "Depends: .*libstdc++6" \
    "Depends: .*zlib1g" "Depends: .*libisal2" "Recommends: python3-pymol" "Description: "; do
    grep -q "^ $field" "$work/info" || fail "$deb's control has no '$field': $(cat "$work/info")"
done

# The packaged programs run from where the package puts them.
dpkg-deb -x "$deb" "$work/root"
version=$("$work/root/usr/bin/talven-cli" --version) || fail "the packaged talven-cli does not run"
case $version in talven-cli\ *) ;; *) fail "the packaged talven-cli --version says '$version'" ;; esac
echo "ok: $(basename "$deb"): $(wc -l <"$work/files") entries; $(grep '^ Depends:' "$work/info")"

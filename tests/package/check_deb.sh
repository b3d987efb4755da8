#!/bin/sh
# The Debian package that `cpack -G DEB` makes from a build: the programs,
# both manual pages, the PyMOL extension and its plugin archive under
# share/talven; the libraries the programs link (zlib among them) declared
# as dependencies, PyMOL recommended; the packaged talven-cli runs; the
# manual pages and changelog compressed, the copyright beside them, and no
# error from lintian where it is installed (Debian package lintian).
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
for file in ./usr/bin/talven ./usr/bin/talven-cli ./usr/share/man/man1/talven.1.gz \
    ./usr/share/man/man1/talven-cli.1.gz ./usr/share/talven/talven.py \
    ./usr/share/talven/talven-plugin.zip ./usr/share/doc/talven/copyright \
    ./usr/share/doc/talven/changelog.gz; do
    grep -qx "$file" "$work/files" || fail "$deb lacks $file; it holds: $(tr '\n' ' ' <"$work/files")"
done
# Nothing of the build or the tests.
if grep -v -e '^\./usr/bin/' -e '^\./usr/share/man/' -e '^\./usr/share/talven/' \
    -e '^\./usr/share/doc/talven/' -e '^\./usr/share/doc/$' \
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
# The changelog's newest entry is the package's version; the manual pages
# read back as the sources' text.
package_version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(gzip -dc "$work/root/usr/share/doc/talven/changelog.gz" | sed -n '1s/^talven (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$package_version" ] ||
    fail "the changelog's newest entry is '$changelog_version', the package's version '$package_version'"
source=$(dirname "$0")/../..
for page in talven.1 talven-cli.1; do
    gzip -dc "$work/root/usr/share/man/man1/$page.gz" | cmp -s - "$source/$page" ||
        fail "the packaged $page.gz is not $page"
done
if command -v file >/dev/null; then
    for program in talven talven-cli; do
        file "$work/root/usr/bin/$program" | grep -q ', stripped' ||
            fail "the packaged $program is not stripped: $(file "$work/root/usr/bin/$program")"
    done
fi

if command -v lintian >/dev/null; then
    # Errors only: a warning or note may come with a newer lintian.
    lintian --fail-on error "$deb" >"$work/lintian" 2>&1 ||
        fail "lintian: $(grep -v 'root privileges' "$work/lintian")"
    lintian_said="; lintian: no errors"
else
    lintian_said="; lintian is not installed"
fi
echo "ok: $(basename "$deb"): $(wc -l <"$work/files") entries; $(grep '^ Depends:' "$work/info")$lintian_said"

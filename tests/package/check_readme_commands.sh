#!/bin/sh
# The README's two set-up commands, run by bash with apt-get, dpkg-query,
# npm, cmake and ctest replaced by stand-ins that log their arguments: on a
# fresh machine they install every package (Debian's npm among them), on a
# machine whose Node.js brought its own npm none but the missing ones (never
# Debian's npm), on a machine that has everything nothing at all; then they
# build.
#
#     check_readme_commands.sh README
set -eu
readme=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}
command -v bash >/dev/null || {
    echo "SKIPPED: bash is missing"
    exit 77
}
bash=$(command -v bash)
grep '^p=; for d in' "$readme" >"$work/commands"
[ "$(wc -l <"$work/commands")" -eq 2 ] || fail "the README has not two set-up commands: $(cat "$work/commands")"

# $work/bin: the stand-ins. INSTALLED lists the packages dpkg-query calls
# installed; apt-get install adds npm's stand-in when it installs npm.
stand_ins() {
    rm -rf "$work/bin" "$work/tree" "$work/log"
    mkdir -p "$work/bin" "$work/tree/build"
    for tool in cat chmod; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
    cat >"$work/bin/dpkg-query" <<'END'
#!/bin/sh
for p in $INSTALLED; do [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
END
    cat >"$work/bin/apt-get" <<END
#!/bin/sh
echo "apt-get \$*" >>"$work/log"
case " \$* " in *" npm "*) printf '#!/bin/sh\necho "npm \$*" >>"$work/log"\n' >"$work/bin/npm"; chmod +x "$work/bin/npm" ;; esac
END
    printf '#!/bin/sh\necho "cmake $*" >>"%s/log"\n' "$work" >"$work/bin/cmake"
    printf '#!/bin/sh\necho "ctest $*" >>"%s/log"\n' "$work" >"$work/bin/ctest"
    printf '#!/bin/sh\ncat >/dev/null; echo out >out.pdb\n' >"$work/tree/build/talven"
    chmod +x "$work/bin/"* "$work/tree/build/talven"
}
npm_of_nodejs() {
    printf '#!/bin/sh\necho "npm $*" >>"%s/log"\n' "$work" >"$work/bin/npm"
    chmod +x "$work/bin/npm"
}
# Runs command $1 (1 or 2) with INSTALLED=$2 and checks the log against $3.
run() {
    line=$(sed -n "$1p" "$work/commands")
    (cd "$work/tree" && INSTALLED=$2 PATH="$work/bin" "$bash" -c "$line") >/dev/null 2>"$work/err" ||
        fail "command $1 with '$2' installed: $(cat "$work/err")"
    [ "$(cat "$work/log")" = "$3" ] ||
        fail "command $1 with '$2' installed ran:
$(cat "$work/log")
expected:
$3"
}

build="cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j2"
tests="cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j2
ctest --test-dir build -j2 --output-on-failure"
all="cmake g++ zlib1g-dev libisal-dev gemmi-dev tao-pegtl-dev libcli11-dev libmsgpack-cxx-dev libgtest-dev gzip dpkg-dev file lintian gemmi python3-gemmi python3-pymol python-biopython-doc pymol-data python3-prody-tests theseus-examples"
molstar="npm install --no-audit --no-fund --prefix build/molstar molstar"

# A fresh machine.
stand_ins
run 1 "" "apt-get update
apt-get install -y cmake g++ zlib1g-dev libisal-dev gemmi-dev tao-pegtl-dev libcli11-dev libmsgpack-cxx-dev
$build"
stand_ins
run 2 "" "apt-get update
apt-get install -y $all npm
$molstar
$tests"
# Node.js with its own npm; two packages missing.
stand_ins
npm_of_nodejs
run 2 "$(echo "$all" | sed 's/ lintian / /; s/ gemmi-dev / /')" "apt-get update
apt-get install -y gemmi-dev lintian
$molstar
$tests"
# Everything there, molstar fetched before: nothing installed.
stand_ins
npm_of_nodejs
mkdir -p "$work/tree/build/molstar/node_modules/molstar"
touch "$work/tree/build/molstar/node_modules/molstar/package.json"
run 2 "$all" "$tests"
stand_ins
run 1 "$all" "$build"
echo "ok: the README's set-up commands install only what is missing"

#!/bin/sh
# check_install.sh BUILD BANK: installs a build into a temporary prefix, and uses that copy as a host's developer would.
# CMAKE, CXX and CXXFLAGS may name the tools and add compiler options.
set -eu

build=$1 bank=$2
cmake=${CMAKE:-cmake}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
prefix=$work/prefix
unset DESTDIR LD_LIBRARY_PATH

# Naming the one component keeps the manifest of a real installation. The copy must still work after a move.
install_and_move() {
    "$cmake" --install "$build" --component Unspecified --prefix "$work/staging" >/dev/null
    mv "$work/staging" "$prefix"
}

check_exports() {
    nm --dynamic --defined-only --just-symbols "$prefix/lib/libtellerwork.so" | LC_ALL=C sort >"$work/exports"
    printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer GetSecurityObject \
        QVFNXLoadString QVFNXTrace QVFNXTraceInFile SetSecurityObject | diff -u - "$work/exports"
}

check_signatures_are_installed() {
    for signature in "$build"/lib/*.p7s; do
        [ -e "$signature" ] || continue
        cmp "$signature" "$prefix/lib/${signature##*/}"
        cmp "${signature%.p7s}" "$prefix/lib/$(basename "$signature" .p7s)"
    done
}

build_with_cmake() {
    "$cmake" -S "$source/tests/install" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix"
    "$cmake" --build "$work/cmake"
}

# build_with_pkg_config SOURCE PROGRAM
build_with_pkg_config() {
    options=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs tellerwork)
    "${CXX:-c++}" -std=c++20 ${CXXFLAGS:-} -I "$source/examples" "$1" -o "$2" $options
}

run() {
    "$source/examples/run_demo.sh" "$prefix/bin/tellerwork-register" "$bank" "$1"
}

check_readme_program() {
    sed -n '/^```cpp$/,/^```$/{/^```/!p}' "$source/README.md" >"$work/host.cpp"
    build_with_pkg_config "$work/host.cpp" "$work/host"
    output=$(run "$work/host")
    grep -Fx "    ${output:?}" "$source/README.md"
}

install_and_move
check_exports
check_signatures_are_installed
build_with_cmake
run "$work/cmake/demo"
build_with_pkg_config "$source/examples/Demo.cpp" "$work/demo"
run "$work/demo"
check_readme_program

#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks that the tree runs from there and that
# a program outside the project builds against the installed qlink, with find_package and with
# pkg-config.
#   install_test.sh BUILD_DIR VERSION [SANITIZERS]
set -euo pipefail
build="$1"
version="$2"
# A sanitizer build's library needs its users built with the same sanitizers.
sanitize="${3:-}"
flags=()
[ -n "$sanitize" ] && flags=("-fsanitize=$sanitize")
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/malvent-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "the install failed"; }

for file in bin/malvent bin/malvent-crash-symbolizer bin/devicesim bin/script-run bin/modelconsole; do
    [ -x "$prefix/$file" ] || fail "$file is not installed"
done
for file in include/qlink/qlink_export.h include/qlink/driver/iquenta_driver.h include/qlink/device/idevice.h \
            lib/cmake/qlink/qlinkConfig.cmake lib/cmake/qlink/qlinkConfigVersion.cmake lib/pkgconfig/qlink.pc \
            share/applications/malvent.desktop share/mime/packages/malvent.xml \
            share/icons/hicolor/scalable/apps/malvent.svg share/doc/malvent/control-api.md \
            share/malvent/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done

# The library under its soname, the names a linker and a loader look for pointing at it.
soname="libqlink.so.${version%%.*}"
[ -f "$prefix/lib/libqlink.so.$version" ] || fail "lib/libqlink.so.$version is not installed"
[ "$(readlink "$prefix/lib/$soname")" = "libqlink.so.$version" ] || fail "lib/$soname does not name the library"
[ "$(readlink "$prefix/lib/libqlink.so")" = "$soname" ] || fail "lib/libqlink.so does not name the soname"
readelf -d "$prefix/lib/libqlink.so.$version" | grep -q "Library soname: \[$soname\]" || fail "the library's soname is not $soname"

# Installed headers include each other from the installed tree, never by a path of the source tree.
if grep -rhoE '#include "[^"]+"' "$prefix/include/qlink" | grep -v '#include "qlink/'; then
    fail "an installed header includes a file outside include/qlink"
fi

# The program runs from the prefix and takes the installed library.
[ "$("$prefix/bin/malvent" --version)" = "malvent $version" ] || fail "the installed malvent does not tell its version"
# The loader names it through the program's $ORIGIN: compared as real paths.
loaded="$(ldd "$prefix/bin/malvent" | sed -n 's/^[[:space:]]*libqlink\.so[^ ]* => \([^ ]*\) .*/\1/p')"
if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$prefix/lib/$soname")" ]; then
    ldd "$prefix/bin/malvent" | grep qlink
    fail "the installed malvent does not load the installed libqlink"
fi
[ "$("$prefix/bin/devicesim" --version)" = "devicesim $version" ] || fail "the installed devicesim does not tell its version"

# The desktop entry, as the desktop's own tool reads it.
desktop-file-validate "$prefix/share/applications/malvent.desktop" || fail "desktop-file-validate refuses malvent.desktop"
grep -q '^MimeType=application/x-malvent-project;$' "$prefix/share/applications/malvent.desktop" || fail "no project MIME type"
grep -q 'type="application/x-malvent-project"' "$prefix/share/mime/packages/malvent.xml" || fail "the MIME type is not described"

expected="qlink 1.16.1.26 getparam {\"path\":\"/Audio/User/Gain\"} 1"
# find_package(qlink) in a project of its own.
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" \
    > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer does not configure"; }
cmake --build "$work/consumer" > "$work/consumer-build.log" 2>&1 || { cat "$work/consumer-build.log"; fail "the consumer does not build"; }
got="$("$work/consumer/qlink_consumer")" || fail "the consumer does not run"
[ "$got" = "$expected" ] || fail "the consumer printed: $got"

# pkg-config, the same program.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion qlink)" = "$version" ] || fail "pkg-config does not know qlink $version"
# shellcheck disable=SC2046 # pkg-config's words
${launcher:+ccache} c++ "${flags[@]}" -o "$work/pc_consumer" "$here/consumer/main.cpp" $(pkg-config --cflags --libs qlink) \
    -Wl,-rpath,"$prefix/lib" || fail "the consumer does not build with pkg-config"
got="$("$work/pc_consumer")" || fail "the pkg-config consumer does not run"
[ "$got" = "$expected" ] || fail "the pkg-config consumer printed: $got"

echo "install: all passed"

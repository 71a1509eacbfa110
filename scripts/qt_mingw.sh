#!/usr/bin/env bash
# Makes Qt 6 for MinGW-w64 (qtbase: Core, Gui, Widgets, the Windows platform and style
# plugins; static, release, posix threads) available for the Windows program's build, and
# prints its prefix on the last line of its output.
#
#   bash scripts/qt_mingw.sh            -> /opt/qt6-mingw (or $QUARVEL_QT_MINGW)
#
# 1. When the prefix already holds it, nothing is done.
# 2. When the project's shared build tools are beside the checkout
#    (../shared/qt6-mingw/qt6.4.2-mingw-w64-x86_64-static.tar.xz, or $QUARVEL_QT_MINGW_ARCHIVE),
#    the prebuilt tree is unpacked there (seconds).
# 3. Otherwise it is built from Debian 12's own source package (apt-get source qt6-base,
#    6.4.2, the same version as the host's Linux Qt, whose moc, rcc and uic serve as the host
#    tools) with the configure line below and one patch kept beside the toolchain file
#    (cmake/qt6-mingw-dynamicgl-without-opengl.patch). This downloads the source package and
#    nothing else, and takes about 25 minutes on an idle 2-core machine (1,080 compile
#    steps), about an hour while other builds share the cores; installed it is about 105 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
prefix=${QUARVEL_QT_MINGW:-/opt/qt6-mingw}
archive=${QUARVEL_QT_MINGW_ARCHIVE:-$repo/../shared/qt6-mingw/qt6.4.2-mingw-w64-x86_64-static.tar.xz}
qt_version=6.4.2

sudo=""
as_root() {
    if [ "$(id -u)" -ne 0 ] && [ -z "$sudo" ]; then sudo=sudo; fi
    $sudo "$@"
}
writable_parent() {
    local dir=$1
    while [ ! -d "$dir" ]; do dir=$(dirname "$dir"); done
    [ -w "$dir" ]
}

have_qt() {
    [ -f "$1/lib/cmake/Qt6/qt.toolchain.cmake" ] &&
        grep -q "PACKAGE_VERSION \"$qt_version\"" "$1/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake" 2>/dev/null &&
        [ -f "$1/lib/libQt6Widgets.a" ]
}

if have_qt "$prefix"; then
    echo "$prefix"
    exit 0
fi

if [ -f "$archive" ]; then
    # The archive holds one folder, qt6-mingw/; it is unpacked beside it and renamed when the
    # prefix has another name.
    echo "Unpacking $archive to $prefix" >&2
    parent=$(dirname "$prefix")
    run=""
    writable_parent "$parent" || run=as_root
    $run mkdir -p "$parent"
    unpack=$($run mktemp -d "$parent/.qt6-mingw.XXXXXX")
    $run tar -xJf "$archive" -C "$unpack"
    $run rm -rf "$prefix"
    $run mv "$unpack/qt6-mingw" "$prefix"
    $run rmdir "$unpack"
    have_qt "$prefix" || { echo "$archive did not give Qt $qt_version in $prefix" >&2; exit 1; }
    echo "$prefix"
    exit 0
fi

echo "No prebuilt Qt for MinGW at $archive: building Qt $qt_version from Debian's source" \
    "package (about 25 minutes on 2 idle cores)" >&2
started=$(date +%s)
work=${QUARVEL_QT_MINGW_WORK:-$repo/build-qt6-mingw}
mkdir -p "$work"
cd "$work"

# apt-get source needs a deb-src line for the release this machine runs.
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src http://deb.debian.org/debian $codename main" |
        as_root tee /etc/apt/sources.list.d/quarvel-deb-src.list >/dev/null
    as_root apt-get update
fi
# dpkg-source names the unpacked tree after the package (qt6-base-6.4.2+dfsg), with Debian's
# own patches applied.
find_source() {
    find "$work" -maxdepth 1 -type d \( -name "qt6-base-$qt_version*" -o \
        -name "qtbase-everywhere-src-$qt_version" \) | head -n 1
}
source_dir=$(find_source)
if [ -z "$source_dir" ]; then
    apt-get source qt6-base >&2
    source_dir=$(find_source)
    [ -n "$source_dir" ] || { echo "apt-get source qt6-base gave no Qt $qt_version" >&2; exit 1; }
    # Qt 6.4.2's Windows plugin uses its OpenGL context in one function under dynamicgl alone;
    # with OpenGL off it does not compile without this one condition more.
    patch -d "$source_dir" -p1 <"$repo/cmake/qt6-mingw-dynamicgl-without-opengl.patch" >&2
fi

# The cross compiler with the POSIX thread model; Qt's own packages are looked for in the
# prefix it is installed to.
cat >"$work/mingw-w64-x86_64-posix.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

# FEATURE_tabletevent=OFF: Debian's source leaves out Wacom's wintab.h, which the Windows
# plugin's tablet support includes. The file-prefix maps keep the build's folders out of the
# libraries.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64-x86_64-posix.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_system_zlib=OFF -DFEATURE_vulkan=OFF \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$source_dir=qtbase" \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$source_dir=qtbase" >&2
ninja -C "$work/build" -j "$(nproc)" >&2
run=""
writable_parent "$prefix" || run=as_root
$run cmake --install "$work/build" >&2
have_qt "$prefix" || { echo "the build did not install Qt $qt_version in $prefix" >&2; exit 1; }
echo "Built and installed Qt $qt_version for MinGW in $(($(date +%s) - started)) s" >&2
echo "$prefix"

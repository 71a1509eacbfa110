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
#    The deb-src source apt-get needs goes to a private sources list beside the build, made
#    from the machine's own sources (same mirror, same keys) and removed afterwards: the
#    machine's apt setup is never touched.
#
# A prefix that exists without that Qt is used only when it is empty or was made by this
# script (it holds .quarvel-qt6-mingw); any other folder there is left alone and reported.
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

# The mark this script leaves in a prefix it made, so that a later run may replace it.
mark=.quarvel-qt6-mingw

# Makes the prefix free for a new Qt: removes it when it is empty or was made by this script;
# refuses (exits) when it is a folder of someone else's.
free_prefix() {
    [ -e "$prefix" ] || [ -L "$prefix" ] || return 0
    local run=""
    writable_parent "$(dirname "$prefix")" || run=as_root
    if [ -d "$prefix" ] && [ ! -L "$prefix" ] && [ -f "$prefix/$mark" ]; then
        $run rm -rf -- "$prefix"
    elif [ -d "$prefix" ] && [ ! -L "$prefix" ] && [ -z "$(ls -A -- "$prefix")" ]; then
        $run rmdir -- "$prefix"
    else
        echo "$prefix exists and holds no Qt $qt_version for MinGW made by this script:" \
            "it is left as it is. Remove it, or name another folder in QUARVEL_QT_MINGW." >&2
        exit 1
    fi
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
free_prefix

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
    $run mv "$unpack/qt6-mingw" "$prefix"
    $run rmdir "$unpack"
    $run touch "$prefix/$mark"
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

# apt-get source needs a deb-src source for the release this machine runs. When the machine
# has none, a private apt setup is used for it alone: the machine's own sources turned into
# deb-src (deb822 stanzas and one-line lists alike, with their Signed-By), a private state
# and cache, all removed when the script ends.
apt_source=(apt-get)
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    private_apt=$(mktemp -d "$work/.apt.XXXXXX")
    chmod 755 "$private_apt"  # readable by apt's download user, _apt
    trap 'rm -rf -- "$private_apt"' EXIT
    mkdir -p "$private_apt/sources.list.d" "$private_apt/lists/partial" \
        "$private_apt/cache/archives/partial"
    : >"$private_apt/sources.list"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$list" >"$private_apt/sources.list.d/${list##*/}"
    done
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$list" \
            >"$private_apt/sources.list.d/${list##*/}"
    done
    apt_source=(apt-get -o "Dir::Etc::sourcelist=$private_apt/sources.list"
        -o "Dir::Etc::sourceparts=$private_apt/sources.list.d"
        -o "Dir::State::lists=$private_apt/lists" -o "Dir::Cache=$private_apt/cache")
    # A source among the machine's that has no source packages only warns.
    "${apt_source[@]}" update >&2 || true
fi
# dpkg-source names the unpacked tree after the package (qt6-base-6.4.2+dfsg), with Debian's
# own patches applied.
find_source() {
    find "$work" -maxdepth 1 -type d \( -name "qt6-base-$qt_version*" -o \
        -name "qtbase-everywhere-src-$qt_version" \) | head -n 1
}
source_dir=$(find_source)
if [ -z "$source_dir" ]; then
    "${apt_source[@]}" source qt6-base >&2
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
$run mkdir -p "$prefix"
$run touch "$prefix/$mark"
$run cmake --install "$work/build" >&2
have_qt "$prefix" || { echo "the build did not install Qt $qt_version in $prefix" >&2; exit 1; }
echo "Built and installed Qt $qt_version for MinGW in $(($(date +%s) - started)) s" >&2
echo "$prefix"

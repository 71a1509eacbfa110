#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and a static Qt (scripts/qt_mingw.sh) and packs
# it: build-win/quarvel-<version>-win64.zip holds one folder with quarvel.exe (static, GUI
# subsystem, icon and version in its resources, only the system's DLLs beside it), a short
# text on starting it and choosing a port, and the licences of what it contains. Prints the
# zip's path on the last line.
#
#   bash scripts/package_windows.sh
#   QUARVEL_QT_MINGW=/path/to/qt bash scripts/package_windows.sh   (relink against another Qt)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quarvel_install_deps

qt=$(bash scripts/qt_mingw.sh | tail -n 1)
build=${QUARVEL_WINDOWS_BUILD:-build-win}
version=$(sed -n 's/^project(Quarvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

# Qt's toolchain file chained to the project's MinGW one; Debian's Linux Qt 6 (the same
# 6.4.2) gives moc, rcc and uic.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    --toolchain "$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQUARVEL_BUILD_TESTS=OFF -DQUARVEL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target quarvel >&2

exe=$build/src/ui/quarvel.exe
# Only the system's own DLLs may be imported: anything else would have to ship beside it.
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]')
foreign=$(grep -v -x -E 'advapi32|authz|comdlg32|d3d11|d3d9|dwmapi|dwrite|dxgi|gdi32|imm32|kernel32|msvcrt|netapi32|ole32|oleaut32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|ws2_32|wtsapi32|api-ms-win-[a-z0-9-]+' \
    <<<"$(sed 's/\.dll$//' <<<"$imports")" || true)
if [ -n "$foreign" ]; then
    echo "quarvel.exe needs DLLs that Windows does not have: $foreign" >&2
    exit 1
fi
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" ||
    { echo "quarvel.exe is not a GUI-subsystem program" >&2; exit 1; }
resources=$(wrestool -l "$exe")
grep -q 'name=.IDI_ICON1. .*type=group_icon' <<<"$resources" && grep -q 'type=version' <<<"$resources" ||
    { echo "quarvel.exe lacks its icon or its version resource" >&2; exit 1; }

name=quarvel-$version-win64
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/licenses"
x86_64-w64-mingw32-strip -o "$stage/quarvel.exe" "$exe"
# Texts with Windows line ends, for Notepad.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf packaging/windows/README.txt "$stage/README.txt"
crlf packaging/windows/LICENSES.txt "$stage/LICENSES.txt"
crlf /usr/share/common-licenses/LGPL-3 "$stage/licenses/LGPL-3.txt"
crlf /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
crlf /usr/share/doc/libqt6core6/copyright "$stage/licenses/Qt-copyright.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-mingw-w64-copyright.txt"
crlf /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-copyright.txt"
zip=$PWD/$build/$name.zip
rm -f "$zip"
(cd "$build/package" && zip -q -r -X "$zip" "$name")
echo "quarvel.exe $(stat -c %s "$stage/quarvel.exe") bytes, $(basename "$zip") $(stat -c %s "$zip") bytes" >&2
echo "$zip"

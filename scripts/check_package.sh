#!/usr/bin/env bash
# Checks a Debian package of Quarvel: what it installs where, what it declares, and that its
# desktop entry is valid. Usage: check_package.sh quarvel_<version>_<arch>.deb
set -euo pipefail
deb=$1
failed=0
fail() {
    echo "package check: $*" >&2
    failed=1
}

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quarvel \
    ./usr/share/applications/quarvel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quarvel.svg; do
    grep -q " $path\$" <<<"$contents" || fail "$path is missing"
done
grep -Eq '^-rwxr-xr-x .* \./usr/bin/quarvel$' <<<"$contents" || fail "the program is not executable"
# Nothing from the build tree or the tests: only the three files and their directories.
extra=$(grep -v '/$' <<<"$contents" | grep -Ev ' \./usr/(bin/quarvel|share/applications/quarvel\.desktop|share/icons/hicolor/scalable/apps/quarvel\.svg)$' || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

[ "$(dpkg-deb --field "$deb" Package)" = quarvel ] || fail "the package is not named quarvel"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/usr/share/applications/quarvel.desktop" || fail "invalid desktop entry"
fi
grep -q '^Exec=quarvel$' "$work/usr/share/applications/quarvel.desktop" || fail "Exec is not quarvel"
grep -q '^Icon=quarvel$' "$work/usr/share/applications/quarvel.desktop" || fail "Icon is not quarvel"
grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/quarvel.svg" || fail "the icon is no SVG"

[ $failed -eq 0 ] && echo "package check: $deb is complete"
exit $failed

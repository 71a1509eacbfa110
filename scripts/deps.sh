# Installs the Debian packages Quarvel needs to build, test and run, when any is missing.
# Sourced by run.sh and test.sh.
quarvel_packages=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev libcanberra-dev
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev clang-format-14
    fonts-dejavu-core
    g++-mingw-w64-x86-64-posix googletest wine64
    librsvg2-bin icoutils zip unzip xvfb xdotool imagemagick
    dpkg-dev desktop-file-utils
)

quarvel_install_deps() {
    local missing=()
    for pkg in "${quarvel_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

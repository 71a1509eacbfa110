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
    locales
)

# The tests read and write the runs index under a decimal-comma language: German, generated
# once when the machine lacks it (listed in /etc/locale.gen, so that a later locale-gen keeps it).
quarvel_german_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && return 0
    echo "Generating the de_DE.UTF-8 locale"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if ! grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        if grep -qx '# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
            $sudo sed -i 's/^# *de_DE\.UTF-8 UTF-8$/de_DE.UTF-8 UTF-8/' /etc/locale.gen
        else
            echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
        fi
    fi
    $sudo locale-gen
}

quarvel_install_deps() {
    quarvel_install_packages
    quarvel_german_locale
}

quarvel_install_packages() {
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

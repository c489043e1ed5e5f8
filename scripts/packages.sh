# Sourced by the other scripts: the Debian packages each task needs, and a
# function that installs the missing ones (or says how, when not root).

# What the tool and the simulator need to build and run (scripts/run.sh).
BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev fonts-wine)
# What the tests add: their frameworks and drivers, the Windows cross build
# and Wine, and the validators of what gets installed and packaged.
TEST_PACKAGES=(libgtest-dev googletest xvfb xauth xdotool x11-utils openbox
               clang-format-14 imagemagick python3 g++-mingw-w64-i686 g++-mingw-w64-x86-64
               wine wine32:i386 wine64
               desktop-file-utils appstream man-db bash-completion dpkg-dev debhelper lintian
               librsvg2-bin)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local needs_i386=0
    for pkg in "${missing[@]}"; do [[ $pkg == *:i386 ]] && needs_i386=1; done
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with (as root, without sudo):" >&2
        [ $needs_i386 -eq 1 ] && echo "  sudo dpkg --add-architecture i386 &&" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

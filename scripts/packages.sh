# Sourced by the other scripts: the Debian packages each task needs, and a
# function that installs the missing ones (or says how, when not root).

# What the tool and the simulator need to build and run (scripts/run.sh).
BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev libxcb1-dev verilator zlib1g-dev fonts-wine)
# What the tests add: their frameworks and drivers, the Windows cross build
# and Wine, the validators of what gets installed and packaged, and git, which
# lists the files the Debian package is built from as a clean clone has them;
# yosys (with yosys-smtbmc) and z3 prove and synthesise the register block.
TEST_PACKAGES=(git libgtest-dev googletest xvfb xauth xdotool x11-utils openbox
               clang-format-14 imagemagick python3 g++-mingw-w64-i686 g++-mingw-w64-x86-64
               wine wine32:i386 wine64
               desktop-file-utils appstream man-db bash-completion dpkg-dev debhelper lintian debootstrap
               librsvg2-bin sigrok-cli gtkwave libxtst-dev strace yosys z3)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# The packages of "$@" that are not installed, one a line.
missing_packages() {
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || echo "$pkg"
    done
}

# Whether installing "$@" needs i386 added as a foreign architecture first.
needs_i386() {
    local pkg
    for pkg in "$@"; do
        if [[ $pkg == *:i386 ]]; then
            dpkg --print-foreign-architectures | grep -qx i386 && return 1
            return 0
        fi
    done
    return 1
}

# The one command line that installs "$@": as it must be typed by this user
# (with sudo unless root), with the package lists updated once first.
install_command() {
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo='sudo '
    local command=
    needs_i386 "$@" && command="${sudo}dpkg --add-architecture i386 && "
    echo "${command}${sudo}apt-get update && ${sudo}apt-get install -y $*"
}

# Installs the packages of "$@" that are missing: as root itself, as another
# user by saying the command to run first, and exiting.
ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        echo "  $(install_command "${missing[@]}")" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    if needs_i386 "${missing[@]}"; then
        dpkg --add-architecture i386
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

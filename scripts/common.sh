# Shared by ./run and ./test: install what is missing, configure and build.
# Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
    local wanted missing=()
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$ROOT/scripts/packages.txt" | awk '{print $1}')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        sudo_if_needed apt-get update -qq
        sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# configure_and_build BUILD_DIR [extra cmake args...]
configure_and_build() {
    local dir="$1"; shift
    # shellcheck disable=SC2086 # extra arguments are words
    cmake -S "$ROOT" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${MALVENT_CMAKE_ARGS:-} "$@"
    if [ -n "${BUILD_TARGETS:-}" ]; then
        # shellcheck disable=SC2086
        cmake --build "$dir" -j "$JOBS" --target ${BUILD_TARGETS}
    else
        cmake --build "$dir" -j "$JOBS"
    fi
}

# Runs a command in a fresh network namespace with only loopback up, so nothing it does
# can reach another machine.
run_isolated() {
    local inner='ip link set lo up && exec "$@"'
    if [ "$(id -u)" -eq 0 ]; then
        unshare --net -- bash -c "$inner" isolated "$@"
    else
        unshare --net --map-root-user -- bash -c "$inner" isolated "$@"
    fi
}

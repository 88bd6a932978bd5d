# Shared by scripts/zol and scripts/test: installs the Debian packages the build needs when they are
# missing, then configures and builds one build tree incrementally.
# Sourced, not run: callers set ZOL_BUILD_DIR / ZOL_BUILD_TYPE / ZOL_CMAKE_FLAGS before calling zol_build.

ZOL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages a build needs; keep this list the only place they are named.
# python3, unicode-data and iso-codes let the tests check the committed generated tables against their
# generators; libssl-dev gives the platform layer libcrypto's digests; libcurl4-openssl-dev its HTTP client;
# libpng-dev, libjpeg62-turbo-dev, libgif-dev and libtiff-dev its image codecs; libcairo2-dev the window
# layer's painting; python3-pil (for the system python3) writes and reads the images the codec tests compare
# against; libedit-dev the console's line editor; tmux drives the console in its terminal test; libx11-dev,
# libxrandr-dev and libxext-dev (MIT-SHM) the X presenter's headers (the libraries are loaded on first use);
# libxtst-dev, xvfb, libxdamage-dev (the console window's benchmark hears what reaches the display),
# xauth, xdotool, xclip, x11-apps (xwd) and imagemagick the display's tests, which drive their own X server,
# type into it and take its pictures; linux-libc-dev the kernel's Video4Linux header for the cameras.
ZOL_PACKAGES=(cmake ninja-build g++ libgtest-dev python3 unicode-data iso-codes libssl-dev libcurl4-openssl-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libcairo2-dev libpixman-1-dev libpango1.0-dev fonts-dejavu-core
  python3-pil libedit-dev tmux libx11-dev libxtst-dev libxdamage-dev libxrandr-dev libxext-dev xvfb xauth xdotool xclip x11-apps imagemagick
  linux-libc-dev)

# Installs the given packages (the build's by default) that are missing, saying so first: apt-get may take
# minutes and asks for root.
zol_install_missing() {
  local wanted=("$@") missing=() p
  [ ${#wanted[@]} -eq 0 ] && wanted=("${ZOL_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "zol: installing the Debian packages the build needs (apt-get): ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The package check costs seconds (a dpkg-query per package): it runs once per build tree and again only when
# the list changes, remembered by a stamp holding the list it passed for.
zol_packages_checked() {
  local stamp=$1/packages.stamp
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${ZOL_PACKAGES[*]}" ] && return 0
  zol_install_missing
  mkdir -p "$1"
  printf '%s' "${ZOL_PACKAGES[*]}" >"$stamp"
}

# Runs the build tool in a configured tree over the given targets (all by default). On a terminal its status
# line ("[done/total] what") is redrawn in place; elsewhere (CI logs) its progress lines are dropped; "no work to
# do" is never printed. ZOL_JOBS caps the parallel jobs (the build tool's default: two more than the cores).
zol_ninja() {
  local dir=$1
  shift
  local jobs=() cols=0
  [ -n "${ZOL_JOBS:-}" ] && jobs=(-j "$ZOL_JOBS")
  [ -t 1 ] && cols=$(tput cols 2>/dev/null || echo 80)
  # The pipeline's status is the build's: a failed build fails.
  (cd "$dir" && ninja "${jobs[@]}" -k 0 "$@") | awk -v cols="$cols" '
    /^ninja: no work to do/ { next }
    /^\[[0-9]+\/[0-9]+\] / {
      if (cols > 0) { printf "\r\033[K%s", substr($0, 1, cols - 1); fflush(); shown = 1 }
      next
    }
    { if (shown) printf "\n"; shown = 0; print; fflush() }
    END { if (shown) printf "\r\033[K" }'
}

# Configures ZOL_BUILD_DIR (default build/) on first use and builds the given targets in it (all by default).
zol_build() {
  local dir=${ZOL_BUILD_DIR:-$ZOL_ROOT/build}
  local type=${ZOL_BUILD_TYPE:-Release}
  if [ ! -f "$dir/build.ninja" ]; then
    zol_packages_checked "$dir"
    echo "zol: configuring a $type build in $dir" >&2
    cmake -S "$ZOL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${ZOL_CMAKE_FLAGS:-} >/dev/null
  else
    zol_packages_checked "$dir"
  fi
  zol_ninja "$dir" "$@"
}

# The programs whose runs the profile-guided build is optimised for: the benchmark workloads, and records,
# the idioms of a text report (a file read by lines, Parse with thru/to/copy, rejoin/pad, maps keyed by
# strings, sort/skip/all), whose code is otherwise laid out as never run.
ZOL_TRAINING=(fib trees loop deflate map parse sort strbuild json_rt wordcount loglines csvload records)
# Starts of an empty script in the training too: each program above starts once, so that start-up's code
# (a short script's whole cost) weighed nothing beside their loops and was compiled as cold, for size.
ZOL_TRAINING_STARTS=200

# A release build optimised with the compiler's profile feedback, in ZOL_BUILD_DIR (default build-pgo): an
# instrumented build beside it (<dir>-gen) runs the training programs, then the real build reads their
# profile. Whenever the instrumented program or the training changed, the profile is taken again and the real
# build redone from scratch (its objects do not depend on the profile as far as the build tool knows).
zol_build_pgo() {
  local dir=${ZOL_BUILD_DIR:-$ZOL_ROOT/build-pgo}
  local gen=$dir-gen data=$dir-gen/profile b
  zol_packages_checked "$gen"
  if [ ! -f "$gen/build.ninja" ]; then
    cmake -S "$ZOL_ROOT" -B "$gen" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="-fprofile-generate=$data -fprofile-prefix-path=$gen -fprofile-update=prefer-atomic" \
      -DCMAKE_EXE_LINKER_FLAGS=-fprofile-generate >/dev/null
  fi
  zol_ninja "$gen" zol
  # The profile is taken again when the instrumented program, the list of training programs or one of them
  # changed: the stamp holds the list it was taken for.
  local stale=0
  if [ ! -f "$dir/profile.stamp" ] || [ "$gen/zol" -nt "$dir/profile.stamp" ] ||
     [ "$(cat "$dir/profile.stamp")" != "${ZOL_TRAINING[*]} starts=$ZOL_TRAINING_STARTS" ]; then
    stale=1
  else
    for b in "${ZOL_TRAINING[@]}"; do [ "$ZOL_ROOT/bench/$b.zol" -nt "$dir/profile.stamp" ] && stale=1; done
  fi
  if [ $stale = 1 ]; then
    rm -rf "$data"
    # Each program is given a directory of its own for the files it writes (those that write none ignore it).
    local scratch
    scratch=$(mktemp -d)
    for b in "${ZOL_TRAINING[@]}"; do
      "$gen/zol" "$ZOL_ROOT/bench/$b.zol" "$scratch" >/dev/null ||
        { echo "zol: the training program bench/$b.zol failed" >&2; rm -rf "$scratch"; return 1; }
    done
    printf 'Zol []\n' >"$scratch/empty.zol"
    local n
    for ((n = 0; n < ZOL_TRAINING_STARTS; n++)); do
      "$gen/zol" "$scratch/empty.zol" >/dev/null ||
        { echo "zol: an empty script failed in the training" >&2; rm -rf "$scratch"; return 1; }
    done
    rm -rf "$scratch"
    # Functions the training never ran are compiled as usual, not as if they were never called.
    cmake -S "$ZOL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release ${ZOL_CMAKE_FLAGS:-} \
      -DCMAKE_CXX_FLAGS="-fprofile-use=$data -fprofile-prefix-path=$dir -fprofile-partial-training -Wno-missing-profile" \
      >/dev/null
    cmake --build "$dir" --target clean >/dev/null
    printf '%s' "${ZOL_TRAINING[*]} starts=$ZOL_TRAINING_STARTS" >"$dir/profile.stamp"
  fi
  zol_ninja "$dir" "$@"
}

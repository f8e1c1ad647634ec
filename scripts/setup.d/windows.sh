#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Libraries of the Windows target, cross-built with mingw-w64 into build/windows-deps/prefix:
# FFTW 3 (single precision) and libsndfile from Debian's source packages, GoogleTest from Debian's
# googletest sources, and nlohmann json (header-only) linked in from Debian's package. Each is
# built once and reused while its stamp (source version and build settings) matches.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
deps="$root/build/windows-deps"
prefix="$deps/prefix"
toolchain="$root/cmake/toolchain-mingw-w64.cmake"
triple=x86_64-w64-mingw32
jobs="${VKX_JOBS:-$(nproc)}"
mkdir -p "$prefix"

# Runs a command with its output in a log file, and shows the end of the log when it fails.
logged() {
  local log="$1"; shift
  if ! "$@" > "$log" 2>&1; then
    echo "windows: failed: $* (end of $log follows)" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# apt-get source needs deb-src entries; add them for the Debian archives the machine already uses
# (same URIs, suites, components and keys), in a file of their own.
ensure_deb_src() {
  if apt-cache showsrc fftw3 2>/dev/null | grep '^Package: fftw3' >/dev/null; then
    return
  fi
  local listing="/etc/apt/sources.list.d/vandrelkx-deb-src.sources"
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "windows: adding deb-src entries ($listing)"
    python3 - > "$deps/deb-src.sources" <<'EOF'
import glob, re

def debian(uri):
    return re.search(r'/debian(-security)?/?$', uri) is not None

entries = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    with open(path) as f:
        text = f.read()
    for block in re.split(r'\n[ \t]*\n', text):
        fields, key = {}, None
        for line in block.splitlines():
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            if line[0] in ' \t' and key:
                fields[key] += ' ' + line.strip()
                continue
            key, _, value = line.partition(':')
            key = key.strip().lower()
            fields[key] = value.strip()
        if 'deb' not in fields.get('types', '').split() or fields.get('enabled', 'yes') == 'no':
            continue
        uris = [u for u in fields.get('uris', '').split() if debian(u)]
        if uris:
            entries.append((uris, fields.get('suites', ''), fields.get('components', ''),
                            fields.get('signed-by', '')))
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split('#', 1)[0]
        signed = ''
        m = re.search(r'\[([^\]]*)\]', line)
        if m:
            for option in m.group(1).split():
                if option.startswith('signed-by='):
                    signed = option.split('=', 1)[1]
            line = line[:m.start()] + line[m.end():]
        words = line.split()
        if len(words) >= 3 and words[0] == 'deb' and debian(words[1]):
            entries.append(([words[1]], words[2], ' '.join(words[3:]), signed))
for uris, suites, components, signed in entries:
    print('Types: deb-src')
    print('URIs: ' + ' '.join(uris))
    print('Suites: ' + suites)
    print('Components: ' + components)
    if signed:
        print('Signed-By: ' + signed)
    print()
EOF
    if [ ! -s "$deps/deb-src.sources" ]; then
      echo "windows: no Debian archive found in the apt sources to add deb-src entries for" >&2
      exit 1
    fi
    "${sudo_cmd[@]}" cp "$deps/deb-src.sources" "$listing"
  fi
  logged "$deps/apt-update.log" "${sudo_cmd[@]}" apt-get update
}

source_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

# FFTW, single precision, static, with the SIMD kernels it picks from at run time; its own aligned
# allocator, since it knows no aligned malloc of mingw's C runtime.
fftw_flags="--host=$triple --enable-float --enable-sse2 --enable-avx --with-our-malloc --disable-fortran --disable-shared --enable-static"
fftw_stamp="$prefix/.fftw3-$(source_version libfftw3-dev)-$(echo "$fftw_flags" | md5sum | cut -c1-8)"
if [ ! -e "$fftw_stamp" ]; then
  ensure_deb_src
  rm -rf "$deps/fftw3-src" "$deps/fftw3-build"
  mkdir -p "$deps/fftw3-src" "$deps/fftw3-build"
  (cd "$deps/fftw3-src" && logged "$deps/fftw3-source.log" apt-get source fftw3)
  src="$(find "$deps/fftw3-src" -mindepth 1 -maxdepth 1 -type d -name 'fftw3-*' | head -n 1)"
  [ -n "$src" ] || { echo "windows: apt-get source fftw3 unpacked nothing" >&2; exit 1; }
  echo "windows: building FFTW for $triple from $src"
  # shellcheck disable=SC2086
  cd "$deps/fftw3-build"
  logged configure.log "$src/configure" $fftw_flags --prefix="$prefix" CC="$triple-gcc-posix"
  logged make.log make -j "$jobs"
  logged install.log make install
  cd "$root"
  rm -f "$prefix"/.fftw3-*
  touch "$fftw_stamp"
fi

# Builds a CMake project from one of Debian's source packages into the prefix, once while its stamp
# (source version, flags and toolchain) matches:
#   build_source_package NAME DEV_PACKAGE SOURCE_PACKAGE FOLDER_GLOB TITLE FLAGS
build_source_package() {
  local name="$1" dev_package="$2" source_package="$3" folder_glob="$4" title="$5" flags="$6"
  local stamp
  stamp="$prefix/.$name-$(source_version "$dev_package")-$( (echo "$flags"; cat "$toolchain") | md5sum | cut -c1-8)"
  [ -e "$stamp" ] && return
  ensure_deb_src
  rm -rf "$deps/$name-src" "$deps/$name-build"
  mkdir -p "$deps/$name-src"
  (cd "$deps/$name-src" && logged "$deps/$name-source.log" apt-get source "$source_package")
  local src
  src="$(find "$deps/$name-src" -mindepth 1 -maxdepth 1 -type d -name "$folder_glob" | head -n 1)"
  [ -n "$src" ] || { echo "windows: apt-get source $source_package unpacked nothing" >&2; exit 1; }
  echo "windows: building $title for $triple from $src"
  # shellcheck disable=SC2086
  logged "$deps/$name-configure.log" \
    cmake -S "$src" -B "$deps/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVKX_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" $flags
  logged "$deps/$name-build.log" cmake --build "$deps/$name-build" -j "$jobs"
  logged "$deps/$name-install.log" cmake --install "$deps/$name-build"
  rm -f "$prefix/.$name-"*
  touch "$stamp"
}

# libsndfile for the render program: WAV and the other formats it reads without external codecs.
build_source_package sndfile libsndfile1-dev libsndfile 'libsndfile-*' libsndfile \
  "-DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF"

# GoogleTest with GoogleMock, static, from the sources Debian's googletest package installs.
gtest_src=/usr/src/googletest
gtest_stamp="$prefix/.googletest-$(source_version googletest)-$(md5sum < "$toolchain" | cut -c1-8)"
if [ ! -e "$gtest_stamp" ]; then
  echo "windows: building GoogleTest for $triple from $gtest_src"
  rm -rf "$deps/googletest-build"
  logged "$deps/googletest-configure.log" \
    cmake -S "$gtest_src" -B "$deps/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVKX_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF
  logged "$deps/googletest-build.log" cmake --build "$deps/googletest-build" -j "$jobs"
  logged "$deps/googletest-install.log" cmake --install "$deps/googletest-build"
  rm -f "$prefix"/.googletest-*
  touch "$gtest_stamp"
fi

# Google Benchmark, static, from Debian's source package, for the benchmarks of bench/. Debian's
# sources take the version from the command line, not from git.
build_source_package benchmark libbenchmark-dev benchmark 'benchmark-*' "Google Benchmark" \
  "-DGIT_VERSION=$(source_version libbenchmark-dev | sed 's/-[^-]*$//') -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF"

# nlohmann json: Debian's headers and CMake package files, linked into the prefix, so that
# find_package finds it there without the build machine's /usr/include entering the target's paths.
json_config=/usr/share/cmake/nlohmann_json
mkdir -p "$prefix/include" "$prefix/share/cmake/nlohmann_json"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
for file in "$json_config"/*.cmake; do
  ln -sfn "$file" "$prefix/share/cmake/nlohmann_json/$(basename "$file")"
done

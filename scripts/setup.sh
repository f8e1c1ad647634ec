#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again;
# when everything is already installed it returns at once without touching apt.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3 openssl
  googletest libgtest-dev libbenchmark-dev
  libfftw3-dev libsndfile1-dev nlohmann-json3-dev
  juce-modules-source
  libcurl4-openssl-dev
  nodejs
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev xvfb xauth
)
# Further folders add the packages of their own targets here.
for extra in "$(dirname "$0")"/setup.d/*.packages; do
  [ -e "$extra" ] || continue
  while read -r name _; do
    case "$name" in ''|\#*) ;; *) packages+=("$name") ;; esac
  done < "$extra"
done

missing=()
for name in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$name")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Scripts of further targets (cross toolchains, prefixes built from source) run last.
for step in "$(dirname "$0")"/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done

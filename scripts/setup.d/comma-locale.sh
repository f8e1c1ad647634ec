#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A locale with a decimal comma, so the preset tests can show that numbers do not follow the host's
# locale. Compiled from the locales package's sources once; nothing happens when it is there.
set -euo pipefail
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

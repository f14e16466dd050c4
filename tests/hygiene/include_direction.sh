#!/usr/bin/env bash
# Fails when an #include in the source tree goes against the layering:
#
#   common <- clock, analysis <- memory <- respond <- driver
#   platform implements common's service interfaces; only driver and main
#   include it.
#   home (the initial data set, where the memory lives) builds on common;
#   driver and main include it.
#   clock, analysis, memory and respond never see the console, the pause or
#   the driver.
#
#   include_direction.sh SRC_DIR     checks SRC_DIR (src/ of the repository)
#   include_direction.sh --self-test checks that a tree with wrong edges fails
#
# Only quoted includes that name a folder ("memory/facts.h") are edges; an
# include without a folder is a file of the same folder.
set -u

# The folders each folder may include from (itself always included).
allowed_for() {
  case "$1" in
    common) echo "common" ;;
    clock) echo "common clock" ;;
    analysis) echo "common analysis" ;;
    memory) echo "common clock analysis memory" ;;
    respond) echo "common clock analysis memory respond" ;;
    platform) echo "common platform" ;;
    home) echo "common home" ;;
    driver) echo "common clock analysis memory respond platform home driver" ;;
    main) echo "common platform home driver" ;;
    *) echo "" ;;
  esac
}

# Headers of common that only the driver and the platform may include.
driver_only_headers="common/console.h common/pause.h"

check() {
  local root=$1 violations=0 file folder line target target_folder allowed
  if [ ! -d "$root" ]; then
    echo "no such directory: $root" >&2
    return 2
  fi
  while IFS= read -r file; do
    folder=${file#"$root"/}
    if [[ $folder == */* ]]; then
      folder=${folder%%/*}
    else
      folder=main  # files at the top, such as main.cc
    fi
    allowed=$(allowed_for "$folder")
    if [ -z "$allowed" ]; then
      echo "$file: folder '$folder' has no place in the layering" >&2
      violations=$((violations + 1))
      continue
    fi
    while IFS= read -r line; do
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
      [[ $target == */* ]] || continue
      target_folder=${target%%/*}
      if [[ " $allowed " != *" $target_folder "* ]]; then
        echo "$file: includes \"$target\": $folder may not depend on $target_folder" >&2
        violations=$((violations + 1))
      elif [[ $folder =~ ^(clock|analysis|memory|respond)$ &&
        " $driver_only_headers " == *" $target "* ]]; then
        echo "$file: includes \"$target\": $folder may not see the console or the pause" >&2
        violations=$((violations + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done < <(find "$root" -type f \( -name '*.h' -o -name '*.cc' \) | sort)
  if [ "$violations" -ne 0 ]; then
    echo "$violations include(s) against the layering" >&2
    return 1
  fi
  return 0
}

self_test() {
  local tree status=0
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  mkdir -p "$tree"/{common,clock,analysis,memory,respond,platform,driver}
  printf '#include "common/text.h"\n#include "memory/facts.h"\n' >"$tree/respond/ok.cc"
  printf '#include "platform/system_services.h"\n#include "driver/program.h"\n' >"$tree/main.cc"
  check "$tree" 2>/dev/null || { echo "self-test: a sound tree was rejected" >&2; status=1; }
  local wrong
  for wrong in 'common/x.h:#include "clock/weekday.h"' \
    'memory/x.cc:#include "respond/respond.h"' \
    'analysis/x.cc:  #  include "memory/facts.h"' \
    'clock/x.cc:#include "analysis/parser.h"' \
    'respond/x.cc:#include "driver/state.h"' \
    'memory/x.cc:#include "platform/plain_console.h"' \
    'analysis/x.h:#include "common/console.h"' \
    'clock/x.h:#include "common/pause.h"' \
    'platform/x.cc:#include "driver/program.h"' \
    'home/x.cc:#include "memory/facts.h"' \
    'tools/x.cc:#include "common/text.h"'; do
    local bad_tree
    bad_tree=$(mktemp -d "$tree/bad.XXXXXX")
    mkdir -p "$bad_tree/$(dirname "${wrong%%:*}")"
    printf '%s\n' "${wrong#*:}" >"$bad_tree/${wrong%%:*}"
    if check "$bad_tree" 2>/dev/null; then
      echo "self-test: not caught: ${wrong%%:*}: ${wrong#*:}" >&2
      status=1
    fi
  done
  [ "$status" -eq 0 ] && echo "self-test passed"
  return "$status"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 SRC_DIR | --self-test" >&2
  exit 2
fi
check "$1" && echo "every include follows the layering"

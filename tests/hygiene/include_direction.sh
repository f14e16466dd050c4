#!/usr/bin/env bash
# Fails when an #include in the source tree goes against the layering:
#
#   text <- storage <- store <- services <- time_phrases, analysis <- memory <- respond
#        <- driver <- cli <- main
#   server (the web front end) sits beside cli, on the same rooms and on cli
#   (the option table, the memory's directory); its network layer,
#   server/net, includes only itself and the interfaces it meets the rest
#   through (server/conversation_host.h, server/server_metrics.h,
#   server/web_assets.h).
#   platform implements the service interfaces (on text, storage and
#   services); only cli and server include it.
#   home (the initial data set, where the memory lives) builds on text and
#   storage; only cli and server include it.
#   pgstore (the memory in a PostgreSQL database) builds on text, storage and
#   the memory's interface (store); only cli and server include it.
#   time_phrases, analysis, memory and respond never see the console or the pause
#   (services/console.h, services/pause.h) nor the driver.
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
    text) echo "text" ;;
    storage) echo "text storage" ;;
    store) echo "text storage store" ;;
    services) echo "text storage store services" ;;
    time_phrases) echo "text storage store services time_phrases" ;;
    analysis) echo "text storage store services analysis" ;;
    memory) echo "text storage store services time_phrases analysis memory" ;;
    respond) echo "text storage store services time_phrases analysis memory respond" ;;
    driver) echo "text storage store services time_phrases analysis memory respond driver" ;;
    platform) echo "text storage store services platform" ;;
    home) echo "text storage home" ;;
    pgstore) echo "text storage store pgstore" ;;
    cli) echo "text storage store services time_phrases analysis memory respond driver platform home pgstore cli" ;;
    server) echo "text storage store services time_phrases analysis memory respond driver platform home pgstore cli server" ;;
    main) echo "cli server" ;;
    server/net) echo "server/net" ;;
    *) echo "" ;;
  esac
}

# Service headers that the rooms below the driver may not include.
driver_only_headers="services/console.h services/pause.h services/terminal_link.h"

# The headers of server the network layer (server/net) may include.
network_interfaces="server/conversation_host.h server/server_metrics.h server/web_assets.h"

check() {
  local root=$1 violations=0 file folder line target target_folder allowed
  if [ ! -d "$root" ]; then
    echo "no such directory: $root" >&2
    return 2
  fi
  while IFS= read -r file; do
    folder=${file#"$root"/}
    if [[ $folder == server/net/* ]]; then
      folder=server/net
    elif [[ $folder == */* ]]; then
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
      if [ "$folder" = server/net ]; then
        if [[ $target != server/net/* && " $network_interfaces " != *" $target "* ]]; then
          echo "$file: includes \"$target\": the network layer includes only itself and its interfaces" >&2
          violations=$((violations + 1))
        fi
      elif [[ " $allowed " != *" $target_folder "* ]]; then
        echo "$file: includes \"$target\": $folder may not depend on $target_folder" >&2
        violations=$((violations + 1))
      elif [[ $folder =~ ^(time_phrases|analysis|memory|respond)$ &&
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
  mkdir -p "$tree"/{text,storage,services,time_phrases,analysis,memory,respond,platform,driver,cli,server/net}
  printf '#include "text/fixed_text.h"\n#include "memory/facts.h"\n' >"$tree/respond/ok.cc"
  printf '#include "cli/main_program.h"\n' >"$tree/main.cc"
  printf '#include "platform/system_services.h"\n#include "driver/program.h"\n' >"$tree/cli/ok.cc"
  printf '#include "server/net/outbox.h"\n#include "server/conversation_host.h"\n' >"$tree/server/net/ok.cc"
  printf '#include "server/net/server.h"\n#include "driver/program.h"\n' >"$tree/server/ok.cc"
  check "$tree" 2>/dev/null || { echo "self-test: a sound tree was rejected" >&2; status=1; }
  local wrong
  for wrong in 'text/x.h:#include "storage/data_files.h"' \
    'storage/x.h:#include "services/run_context.h"' \
    'services/x.h:#include "time_phrases/weekday.h"' \
    'memory/x.cc:#include "respond/respond.h"' \
    'analysis/x.cc:  #  include "memory/facts.h"' \
    'time_phrases/x.cc:#include "analysis/parser.h"' \
    'respond/x.cc:#include "driver/state.h"' \
    'memory/x.cc:#include "platform/plain_console.h"' \
    'analysis/x.h:#include "services/console.h"' \
    'time_phrases/x.h:#include "services/pause.h"' \
    'platform/x.cc:#include "driver/program.h"' \
    'driver/x.cc:#include "platform/console_factory.h"' \
    'driver/x.cc:#include "cli/main_program.h"' \
    'driver/x.cc:#include "server/web_assets.h"' \
    'main.cc:#include "driver/program.h"' \
    'home/x.cc:#include "services/console.h"' \
    'driver/x.cc:#include "home/memory_home.h"' \
    'pgstore/x.cc:#include "memory/facts.h"' \
    'driver/x.cc:#include "pgstore/pg_memory.h"' \
    'memory/x.cc:#include "pgstore/pg_memory.h"' \
    'server/net/x.cc:#include "driver/program.h"' \
    'server/net/x.h:#include "text/fixed_text.h"' \
    'server/net/x.cc:#include "server/conversation_threads.h"' \
    'cli/x.cc:#include "server/serve_program.h"' \
    'memory/x.cc:#include "services/terminal_link.h"' \
    'tools/x.cc:#include "text/fixed_text.h"'; do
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

#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: made with initdb in a
# directory of the build tree, reached only through a Unix socket in that
# directory (no TCP port is opened), and run as an unprivileged user when
# the tests run as root (PostgreSQL refuses to run as root).
#
#   cluster.sh start DIR    makes and starts the cluster in DIR (anew when DIR
#                           holds one already); prints its URL and writes it
#                           to DIR/url
#   cluster.sh stop DIR     stops it and removes DIR
#   cluster.sh restart DIR  stops it (fast: connections are cut) and starts it again;
#                           after a kill, only starts it
#   cluster.sh kill DIR     stops it at once, as a crash would (immediate)
#   cluster.sh url DIR      prints the URL of a started cluster
#   cluster.sh available    exit 0 when PostgreSQL's programs are installed
#
# The URL names database "tavik" as user "tavik"; the cluster trusts every
# local connection, so there is no password.
set -euo pipefail

bindir=""
for v in 17 16 15; do
  if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then bindir="/usr/lib/postgresql/$v/bin"; break; fi
done
if [ -z "$bindir" ] && command -v pg_config >/dev/null; then
  candidate=$(pg_config --bindir 2>/dev/null || true)
  [ -x "$candidate/initdb" ] && bindir=$candidate
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

cmd=${1:-}
dir=${2:-}
if [ "$cmd" = available ]; then
  [ -n "$bindir" ]
  exit
fi
if [ -z "$bindir" ]; then
  echo "cluster.sh: PostgreSQL is not installed (no initdb found)" >&2
  exit 2
fi
[ -n "$dir" ] || { echo "usage: cluster.sh start|stop|restart|kill|url DIR" >&2; exit 2; }

# Where the cluster lives: DIR itself, or, when the tests run as root and
# the unprivileged user cannot reach DIR (a build tree under a private
# directory), a directory of its own under /tmp that DIR/location names.
home_of() {
  if [ -f "$1/location" ]; then cat "$1/location"; else (cd "$1" && pwd); fi
}

url_of() {
  echo "postgresql:///tavik?host=$(home_of "$1")/sock&user=tavik"
}

start_server() {
  local home
  home=$(home_of "$dir")
  as_owner "$bindir/pg_ctl" -D "$home/data" -l "$home/log" -w -t 60 \
    -o "-c listen_addresses= -k $home/sock" start >/dev/null
}

stop_server() {  # mode
  local home
  home=$(home_of "$dir")
  as_owner "$bindir/pg_ctl" -D "$home/data" -m "$1" -w stop >/dev/null
}

remove_cluster() {
  local home
  home=$(home_of "$dir")
  [ "$home" != "$(cd "$dir" && pwd)" ] && rm -rf "$home"
  rm -rf "$dir"
}

case "$cmd" in
  start)
    if [ -d "$dir" ]; then
      stop_server immediate 2>/dev/null || true
      remove_cluster
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    home=$dir
    if [ "$(id -u)" -eq 0 ]; then
      if ! runuser -u nobody -- test -x "$dir" 2>/dev/null; then
        home=$(mktemp -d /tmp/tavik-pg.XXXXXX)
        echo "$home" >"$dir/location"
      fi
      mkdir -p "$home/sock"
      chown -R nobody "$home"
    fi
    mkdir -p "$home/sock"
    as_owner "$bindir/initdb" -D "$home/data" -U tavik -A trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Small and quick: the tests make many databases and few connections.
    cat >>"$home/data/postgresql.conf" <<CONF
max_connections = 100
shared_buffers = 32MB
unix_socket_permissions = 0777
CONF
    start_server || { cat "$home/log" >&2; exit 1; }
    as_owner "$bindir/createdb" -h "$home/sock" -U tavik tavik
    url_of "$dir" | tee "$dir/url"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    stop_server fast 2>/dev/null || true
    remove_cluster
    ;;
  restart)
    # A cluster stopped by kill is started again as it is (with its
    # recovery); a running one is stopped first.
    if as_owner "$bindir/pg_ctl" -D "$(home_of "$dir")/data" status >/dev/null 2>&1; then
      stop_server fast
    fi
    start_server
    ;;
  kill)
    stop_server immediate
    ;;
  url)
    url_of "$dir"
    ;;
  *)
    echo "usage: cluster.sh start|stop|restart|kill|url DIR" >&2
    exit 2
    ;;
esac

# shellcheck shell=bash
# What the two stand-ins of the differential test share (both_stores_tavik.sh
# and both_stores_init.sh): the data files, each data directory's record in
# $state (its database's URL in url, its files after the last compared run
# in after/), and the comparison of a directory with its database's export.
# The caller sets $state, $init (the real tavik-init), $dir, $run (a scratch
# directory) and defines differ MESSAGE.

data_files=(br.TVK sr.TVK nouns.TVK sent.TVK is1.TVK is2.TVK is3.TVK people.TVK pause.TVK ad.TVK
  TAVIK.TXT .tavik-names)

record_of() { echo "$state/dirs/$(printf '%s' "$1" | md5sum | cut -c1-16)"; }

mask_times() {
  sed -E 's/^(\*\*\*Transcript of )[0-9]+\/[0-9]+\/[0-9]+(\.\.\. starting at )[0-9]+:[0-9]+/\1D\2T/'
}

# The same data files in $1 and $2, else the name of the first that differs;
# the transcript compared with the times of its headers masked when $3 is
# "masked".
same_files() {
  local name a b
  for name in "${data_files[@]}"; do
    a="$1/$name" b="$2/$name"
    [ -e "$a" ] || [ -e "$b" ] || continue
    if [ "$name" = TAVIK.TXT ] && [ "${3-}" = masked ]; then
      cmp -s <(mask_times <"$a") <(mask_times <"$b") || { echo "$name"; return 1; }
    else
      cmp -s "$a" "$b" 2>/dev/null || { echo "$name"; return 1; }
    fi
  done
}

# The database $url again what the directory holds when the script changed
# the directory since the last compared run.
catch_up() {
  local changed
  changed=$(same_files "$dir" "$record/after") && return
  "$init" --import "$dir" "$url" >"$run/import.log" 2>&1 ||
    differ "tavik-init --import after a change of $changed failed: $(cat "$run/import.log")"
}

# The database's export against the directory, then the directory kept as
# the record's after/.
compare_export() {
  local name
  if "$init" --export "$url" "$run/export" >"$run/export.log" 2>&1; then
    if ! name=$(same_files "$dir" "$run/export" masked); then
      differ "$name differs after the export:"
      diff <(cat -A "$dir/$name" 2>&1) <(cat -A "$run/export/$name" 2>&1) | head -20 \
        >>"$state/differences.log"
    fi
  else
    differ "tavik-init --export failed: $(cat "$run/export.log")"
  fi
  rm -rf "$record/after"
  mkdir -p "$record/after"
  for name in "${data_files[@]}"; do
    [ -e "$dir/$name" ] && cp -p "$dir/$name" "$record/after/$name"
  done
  echo "$*" >>"$state/compared.log"
}

# Whether files $1 and $2 hold the same bytes, else a diff of them logged
# after differ "$3 differs:".
same_output() {
  cmp -s "$1" "$2" && return
  differ "$3 differs:"
  diff <(cat -A "$1") <(cat -A "$2") | head -20 >>"$state/differences.log"
}

#!/usr/bin/env bash
# Runs one COBOL test program in a directory of its own and passes when it
# ends with status 0 and printed its PASS line.
#   run_cobol_test.sh PROGRAM                   one run
#   run_cobol_test.sh --locks PROGRAM           the record lock roles between
#                                               two processes (record_locks.cob)
#   run_cobol_test.sh --needs-indexed DRUVUTIL PROGRAM
#                                               skipped (exit 77) while the
#                                               library answers 9/161 for
#                                               indexed files
#   run_cobol_test.sh --druvutil DRUVUTIL PROGRAM
#                                               druvutil makes the file the
#                                               program reads and lists what
#                                               it wrote (druvutil_files.cob)
set -uo pipefail

mode=single
druvutil=
case "${1:-}" in
  --locks) mode=locks; shift ;;
  --needs-indexed) mode=single; druvutil=$2; shift 2 ;;
  --druvutil) mode=druvutil; tool=$2; shift 2 ;;
esac
program=$1

work=$(mktemp -d)
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

if [ -n "$druvutil" ]; then
  printf 'probe\n' | "$druvutil" load probe.dat --org indexed --record-length 5 --keys 0:5 >/dev/null 2>&1
  if [ $? -eq 4 ]; then
    echo "SKIP $(basename "$program"): the library does not support indexed files yet (9/161)"
    exit 77
  fi
fi

# Runs the program with the given arguments, prints its output and fails
# unless it ended with 0 and a PASS line.
run() {
  local out rc
  out=$("$program" "$@" 2>&1)
  rc=$?
  printf '%s\n' "$out"
  if [ $rc -ne 0 ] || ! grep -q '^PASS ' <<<"$out"; then
    echo "FAIL $(basename "$program") $*: exit status $rc"
    exit 1
  fi
}

if [ "$mode" = single ]; then
  run
  exit 0
fi

if [ "$mode" = druvutil ]; then
  printf 'Acme Tools\nBaker & Sons\nCarter Freight\n' |
    "$tool" load customers.dat --org relative --record-length 30 --quiet || exit 1
  run
  listing=$("$tool" dump customers.dat --org relative --record-length 30) || exit 1
  printf '%s\n' "$listing"
  if ! grep -qE '^ +10  Tenth Customer Ltd' <<<"$listing"; then
    echo "FAIL druvutil does not list the record the program wrote"
    exit 1
  fi
  exit 0
fi

# Two processes: the holder keeps record 1 locked until it reads a line.
run create
mkfifo release
"$program" hold <release >hold.out 2>&1 &
holder=$!
exec 3>release
for _ in $(seq 1 100); do
  grep -q HOLDING hold.out 2>/dev/null && break
  sleep 0.05
done
if ! grep -q HOLDING hold.out; then
  cat hold.out
  echo "FAIL the holder did not lock its record"
  exit 1
fi
run locked
echo release >&3
exec 3>&-
wait "$holder"
rc=$?
holder=
cat hold.out
if [ $rc -ne 0 ] || ! grep -q '^PASS ' hold.out; then
  echo "FAIL holder: exit status $rc"
  exit 1
fi
run free

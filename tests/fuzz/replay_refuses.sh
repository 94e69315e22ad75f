#!/bin/sh
# The replay given nothing to replay fails: status 1 and a line that says why.
#   replay_refuses.sh REPLAY PATH MESSAGE
out=$("$1" "$2" 2>&1)
status=$?
echo "$out"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
case $out in
  *"$3"*) exit 0 ;;
  *) echo "expected the message: $3"; exit 1 ;;
esac

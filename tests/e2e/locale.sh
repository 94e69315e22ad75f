#!/usr/bin/env bash
# The programs and the number routines under a locale whose decimal point is a
# comma: the example runs give their files byte for byte, and the unit tests
# of the free-form reader and the number fields pass with that locale set in
# the process.  The locale is built with localedef where the system has none;
# without localedef or its sources the test is skipped (status 77).
#
#   locale.sh BINDIR CASESDIR UNIT_TESTS
set -u
bin=$1
cases=$2
unit_tests=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

name=de_DE.UTF-8
if ! LC_ALL=$name locale 2>&1 | grep -q "Cannot set"; then
  :  # the system has it
elif command -v localedef >/dev/null 2>&1 && localedef -i de_DE -f UTF-8 "$dir/$name" >/dev/null 2>&1 ||
     [ -d "$dir/$name" ]; then
  export LOCPATH=$dir
else
  echo "no locale with a decimal comma, and none could be built: skipped"
  exit 77
fi

fail=0
for c in casetab_demo magsweep_example distsweep_example; do
  LC_ALL=$name bash "$(dirname "$0")/run_case.sh" "$bin" "$cases/$c" || { echo "case $c differs under $name"; fail=1; }
done
LC_ALL=$name "$unit_tests" --gtest_filter='Locale.*' --gtest_brief=1 || fail=1
exit $fail

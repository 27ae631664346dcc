#!/bin/sh
# Runs one test process for ctest: "$@" is the test executable and its arguments. A process that
# ends before its tests' end (a test, or the code under it, calling exit(0), _Exit(0) or the
# game's ExitProgram(0)) would otherwise pass with every later test of it dropped: GoogleTest
# holds the file named by TEST_PREMATURE_EXIT_FILE for the length of its run and removes it at
# the end, so a file still there once the process has ended means the run was cut short.
#
# Each process runs in a working folder of its own, removed after it: the shards of one
# executable (and another build's suite) run side by side, and files a test writes where the
# game reads them, in the working folder ("grounds.scr", a level's box file), would otherwise be
# written and removed under a neighbour's feet.
marker=$(mktemp "${TMPDIR:-/tmp}/hb-test-run.XXXXXX") || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/hb-test-work.XXXXXX") || { rm -f "$marker"; exit 1; }
(cd "$work" && TEST_PREMATURE_EXIT_FILE=$marker exec "$@")
status=$?
rm -rf "$work"
if [ -e "$marker" ]; then
    rm -f "$marker"
    if [ "$status" -eq 0 ]; then
        echo "The test process ended with status 0 before its tests' end." >&2
        status=1
    fi
fi
exit "$status"

#!/bin/sh
# Runs one test process for ctest: "$@" is the test executable and its arguments. A process that
# ends before its tests' end (a test, or the code under it, calling exit(0), _Exit(0) or the
# game's ExitProgram(0)) would otherwise pass with every later test of it dropped: GoogleTest
# holds the file named by TEST_PREMATURE_EXIT_FILE for the length of its run and removes it at
# the end, so a file still there once the process has ended means the run was cut short.
marker=$(mktemp "${TMPDIR:-/tmp}/hb-test-run.XXXXXX") || exit 1
TEST_PREMATURE_EXIT_FILE=$marker "$@"
status=$?
if [ -e "$marker" ]; then
    rm -f "$marker"
    if [ "$status" -eq 0 ]; then
        echo "The test process ended with status 0 before its tests' end." >&2
        status=1
    fi
fi
exit "$status"

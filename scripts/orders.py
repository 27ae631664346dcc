#!/usr/bin/env python3
"""Plays the player's deeds in orders drawn from any number of seeds.

The orders' test (tests/e2e/orders.h) plays the first mission, and the test sectors' objectives,
with the deeds a player does there in orders drawn by seed (each guard shot from where he is first
seen or later, before or after the yard is reached, the door walked at early, deaths and Continue,
Retry) and judges what the player sees; CI plays seeds 1 and 2. This runs the same test for the
seeds asked, a few seeds per test process (each seed is two games), and gathers what each found:

    scripts/orders.py                      # seeds 1 to 10
    scripts/orders.py --seeds 11-40        # or "3,7,9"
    scripts/orders.py --build build/release-heap --report orders.txt --keep orders-runs

The report lists every run's tries (their deeds in order) and each fault, one line each: the run,
the try and its order, what went wrong. Exit status 1 when any seed found a fault or a run failed,
0 otherwise.
"""
import sys

sys.dont_write_bytecode = True
import seedruns  # noqa: E402


def main():
    parser = seedruns.parser(__doc__, 4, ('orders-report.txt', 'where the orders and faults go'),
                             'drive, harness and traces')
    args = parser.parse_args()
    test = 'GameRun.WhateverOrderThePlayerDoesTheDeedsInTheMissionEndsInItsDebriefingAndNoObjectiveIsLeftUndoable'
    return seedruns.run(args, 'ORDERS', [test], lambda line: line.startswith('orders:'),
                        lambda line: line.startswith('orders-'), 'the orders and faults')


if __name__ == '__main__':
    sys.exit(main())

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
import argparse
import os
import subprocess
import sys
import time


def seeds_of(text):
    seeds = []
    for item in text.replace(',', ' ').split():
        first, _, last = item.partition('-')
        seeds.extend(range(int(first), int(last or first) + 1))
    return seeds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(here, '..', 'build', 'test'),
                        help='the build folder whose e2e_tests runs (default build/test)')
    parser.add_argument('--seeds', default='1-10', help='seeds: a range "1-10" or a list "3,7" (default 1-10)')
    parser.add_argument('--per-process', type=int, default=4, help='seeds per test process (default 4)')
    parser.add_argument('--report', default='orders-report.txt', help='where the orders and faults go (default orders-report.txt)')
    parser.add_argument('--keep', default='', help='a folder to keep each run\'s drive, harness and traces in')
    args = parser.parse_args()

    binary = os.path.join(args.build, 'tests', 'e2e', 'e2e_tests')
    if not os.path.exists(binary):
        sys.exit('no %s: build the tests first' % binary)
    seeds = seeds_of(args.seeds)
    if not seeds:
        sys.exit('no seeds in "%s"' % args.seeds)
    report = os.path.abspath(args.report)
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', ALSOFT_DRIVERS='null', LP_NUM_THREADS='0',
               ORDERS_REPORT=report)
    env.setdefault('MESA_SHADER_CACHE_DIR', os.path.join(os.path.abspath(args.build), 'shader-cache'))
    if args.keep:
        env['ORDERS_KEEP'] = os.path.abspath(args.keep)

    failed = []
    test = 'GameRun.WhateverOrderThePlayerDoesTheDeedsInTheMissionEndsInItsDebriefingAndNoObjectiveIsLeftUndoable'
    for at in range(0, len(seeds), args.per_process):
        batch = seeds[at:at + args.per_process]
        env['ORDERS_SEEDS'] = ','.join(str(s) for s in batch)
        start = time.time()
        run = subprocess.run([binary, '--gtest_filter=' + test], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        verdict = 'passed' if run.returncode == 0 else 'FAILED'
        print('seeds %s: %s in %.0f s' % (env['ORDERS_SEEDS'], verdict, time.time() - start))
        for line in run.stdout.splitlines():
            if line.startswith('orders:'):
                print('  ' + line.strip())
        if run.returncode != 0:
            failed.append(env['ORDERS_SEEDS'])
            if 'orders:' not in run.stdout:
                print(run.stdout[-3000:])
        sys.stdout.flush()

    faults = 0
    if os.path.exists(report):
        with open(report) as f:
            faults = sum(1 for line in f if line.startswith('orders-'))
    print('%d seeds, %d faults%s; the orders and faults are in %s' %
          (len(seeds), faults, (', failed seeds: ' + ' '.join(failed)) if failed else '', report))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())

"""Runs an end-to-end test of the e2e_tests executable for any number of seeds, a few seeds per test
process, and gathers what each found: the launcher scripts/walker.py and scripts/orders.py share.

A test reads its seeds from <PREFIX>_SEEDS, appends its report to the file <PREFIX>_REPORT names and
keeps its runs' files in the folder <PREFIX>_KEEP names; it prints a summary whose lines the
launcher shows under each batch of seeds.
"""
import argparse
import os
import subprocess
import sys
import time


def seeds_of(text):
    """The seeds of a range "1-10", a list "3,7" or both ("1-3,9")."""
    seeds = []
    for item in text.replace(',', ' ').split():
        first, _, last = item.partition('-')
        seeds.extend(range(int(first), int(last or first) + 1))
    return seeds


def parser(description, per_process, report, keep_what):
    """The command line every launcher takes: the build, the seeds, seeds per test process, the
    report and the folder runs are kept in. per_process and report are the defaults; keep_what
    says what a run keeps."""
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(here, '..', 'build', 'test'),
                        help='the build folder whose e2e_tests runs (default build/test)')
    parser.add_argument('--seeds', default='1-10', help='seeds: a range "1-10" or a list "3,7" (default 1-10)')
    parser.add_argument('--per-process', type=int, default=per_process,
                        help='seeds per test process (default %d)' % per_process)
    parser.add_argument('--report', default=report[0], help='%s (default %s)' % (report[1], report[0]))
    parser.add_argument('--keep', default='', help='a folder to keep each run\'s %s in' % keep_what)
    return parser


def run(args, prefix, tests, shown, is_fault, report_holds, env_more=None):
    """Runs the tests (gtest names) over args.seeds in batches of args.per_process seeds with the
    environment test.sh gives the tests, prints each batch's verdict and the summary lines shown
    picks from its output (the first word of the summary, prefix lowercase and a colon, says a
    summary came), counts the report's lines is_fault picks and says where the report_holds are.
    The exit status: 1 when a batch failed, 0 otherwise."""
    binary = os.path.join(args.build, 'tests', 'e2e', 'e2e_tests')
    if not os.path.exists(binary):
        sys.exit('no %s: build the tests first' % binary)
    seeds = seeds_of(args.seeds)
    if not seeds:
        sys.exit('no seeds in "%s"' % args.seeds)
    report = os.path.abspath(args.report)
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', ALSOFT_DRIVERS='null', LP_NUM_THREADS='0')
    env[prefix + '_REPORT'] = report
    env.setdefault('MESA_SHADER_CACHE_DIR', os.path.join(os.path.abspath(args.build), 'shader-cache'))
    if args.keep:
        env[prefix + '_KEEP'] = os.path.abspath(args.keep)
    env.update(env_more or {})
    summary = prefix.lower() + ':'

    failed = []
    for at in range(0, len(seeds), args.per_process):
        batch = ','.join(str(s) for s in seeds[at:at + args.per_process])
        env[prefix + '_SEEDS'] = batch
        start = time.time()
        ran = subprocess.run([binary, '--gtest_filter=' + ':'.join(tests)], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        verdict = 'passed' if ran.returncode == 0 else 'FAILED'
        print('seeds %s: %s in %.0f s' % (batch, verdict, time.time() - start))
        for line in ran.stdout.splitlines():
            if shown(line):
                print('  ' + line.strip())
        if ran.returncode != 0:
            failed.append(batch)
            if summary not in ran.stdout:
                print(ran.stdout[-3000:])
        sys.stdout.flush()

    faults = 0
    if os.path.exists(report):
        with open(report) as f:
            faults = sum(1 for line in f if is_fault(line))
    print('%d seeds, %d faults%s; %s are in %s' %
          (len(seeds), faults, (', failed seeds: ' + ' '.join(failed)) if failed else '', report_holds, report))
    return 1 if failed else 0

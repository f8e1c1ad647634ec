#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the DSP and module benchmarks of several builds in turns, one build after the other within
# every round, so that a busy machine slows them alike, and prints the median real-time factor of
# each benchmark in each build side by side. A build whose benchmarks are Windows programs
# (bench/*.exe) runs them under wine64, in a wine prefix of its own inside that build folder.
#   bench/side-by-side.py [--rounds N] [--min-time S] [--filter REGEX] LABEL=BUILD_DIR...
# e.g. bench/side-by-side.py linux=build/release windows=build/windows
import argparse
import json
import os
import statistics
import subprocess
import sys

PROGRAMS = ['dsp-engine-bench', 'multiband-bench', 'spectral-compressor-bench', 'module-bench']
# The counters the benchmarks report as seconds of audio per second of processor time.
FACTORS = ['realtime_factor', 'realtime']
WINE = '/usr/lib/wine'


class Build:
    def __init__(self, label, folder):
        self.label, self.folder = label, os.path.abspath(folder)
        self.windows = os.path.exists(os.path.join(self.folder, 'bench', PROGRAMS[0] + '.exe'))
        self.environment = dict(os.environ)
        if self.windows:
            self.environment.update(WINEPREFIX=os.path.join(self.folder, 'wine-prefix'), WINEARCH='win64',
                                    WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')

    def program(self, name):
        path = os.path.join(self.folder, 'bench', name + ('.exe' if self.windows else ''))
        return path if os.path.exists(path) else None

    def command(self, path):
        return [os.path.join(WINE, 'wine64'), path] if self.windows else [path]

    def start(self):
        # One wine session per build for the whole comparison, so no run pays wine's start-up twice.
        if self.windows:
            os.makedirs(self.environment['WINEPREFIX'], exist_ok=True)
            subprocess.run([os.path.join(WINE, 'wineserver'), '-p'], env=self.environment, check=True)
            subprocess.run(self.command('wineboot') + ['--init'], env=self.environment, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.windows:
            subprocess.run([os.path.join(WINE, 'wineserver'), '-k'], env=self.environment)


def factors_of(output):
    found = {}
    for run in json.loads(output)['benchmarks']:
        if run.get('run_type') == 'aggregate' or run.get('error_occurred'):
            continue
        for counter in FACTORS:
            if counter in run:
                found[run['name']] = run[counter]
    return found


def main():
    parser = argparse.ArgumentParser(description='Real-time factors of several builds side by side.')
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--min-time', type=float, default=0.5, help='seconds per benchmark and run')
    parser.add_argument('--filter', default='', help='benchmarks to run (Google Benchmark filter)')
    parser.add_argument('builds', nargs='+', metavar='LABEL=BUILD_DIR')
    args = parser.parse_args()
    builds = [Build(*given.split('=', 1)) for given in args.builds]
    figures = {}  # (program, benchmark) -> label -> [factors]
    for build in builds:
        build.start()
    try:
        for round_index in range(args.rounds):
            for program in PROGRAMS:
                # Each round starts with another build, so none is always first after the others.
                order = builds[round_index % len(builds):] + builds[:round_index % len(builds)]
                for build in order:
                    path = build.program(program)
                    if path is None:
                        continue
                    command = build.command(path) + ['--benchmark_format=json',
                                                     f'--benchmark_min_time={args.min_time}']
                    if args.filter:
                        command.append(f'--benchmark_filter={args.filter}')
                    result = subprocess.run(command, env=build.environment, capture_output=True, text=True,
                                            cwd=build.folder)
                    if result.returncode != 0:
                        sys.exit(f'{build.label}: {program} failed:\n{result.stderr}')
                    for name, factor in factors_of(result.stdout).items():
                        figures.setdefault((program, name), {}).setdefault(build.label, []).append(factor)
            print(f'round {round_index + 1} of {args.rounds} done', file=sys.stderr)
    finally:
        for build in builds:
            build.stop()

    labels = [build.label for build in builds]
    width = max(len(name) for _, name in figures) if figures else 10
    print(f'median real-time factors of {args.rounds} rounds'
          + (f'; {labels[1]} / {labels[0]} last' if len(labels) > 1 else ''))
    print(f'{"benchmark":<{width}} ' + ' '.join(f'{label:>10}' for label in labels)
          + (f' {"ratio":>7}' if len(labels) > 1 else ''))
    for (program, name), by_label in figures.items():
        medians = [statistics.median(by_label[label]) if label in by_label else None for label in labels]
        cells = ' '.join(f'{m:10.1f}' if m is not None else f'{"-":>10}' for m in medians)
        ratio = ''
        if len(labels) > 1 and medians[0] and medians[1]:
            ratio = f' {medians[1] / medians[0]:7.2f}'
        print(f'{name:<{width}} {cells}{ratio}')


if __name__ == '__main__':
    main()

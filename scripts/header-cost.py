#!/usr/bin/env python3
"""Prints the project headers that cost the build most to parse.

    scripts/header-cost.py <build-dir> [--top N]

Reads the dependencies ninja recorded for every object of a built tree
(`ninja -t deps`) and ranks each project header by inclusions x lines: how
many translation units include it, directly or not, times its own line count.
A header high on the list is worth splitting (declarations apart from inline
bodies) or replacing by forward declarations where it is included.
"""
import argparse
import collections
import os
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('build_dir')
    parser.add_argument('--top', type=int, default=30)
    options = parser.parse_args()
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
    build_dir = os.path.abspath(options.build_dir)
    output = subprocess.run(['ninja', '-C', build_dir, '-t', 'deps'], capture_output=True, text=True, check=True).stdout

    units = 0
    inclusions = collections.Counter()
    unit_lines = []
    current = None
    lines_of = {}

    def line_count(path):
        if path not in lines_of:
            try:
                with open(path, 'rb') as file:
                    lines_of[path] = file.read().count(b'\n')
            except OSError:
                lines_of[path] = 0
        return lines_of[path]

    for line in output.splitlines():
        if not line.startswith(' ') and line.strip():
            if current is not None:
                unit_lines.append(current)
            current = 0
            units += 1
            continue
        path = line.strip()
        if not path:
            continue
        path = os.path.normpath(os.path.join(build_dir, path))
        current += line_count(path)
        if path.endswith(('.h', '.hxx')) and path.startswith(root + os.sep) and '/build/' not in path[len(root):]:
            inclusions[path] += 1
    if current is not None:
        unit_lines.append(current)

    if not units:
        print('header-cost: no recorded dependencies; build the tree first', file=sys.stderr)
        return 1
    total = sum(unit_lines)
    print(f'{units} objects, {total} lines read in all, {total // units} per object on average')
    print(f'{"inclusions x lines":>18} {"inclusions":>10} {"lines":>7}  header')
    ranked = sorted(inclusions.items(), key=lambda item: item[1] * line_count(item[0]), reverse=True)
    for path, count in ranked[:options.top]:
        print(f'{count * line_count(path):>18} {count:>10} {line_count(path):>7}  {os.path.relpath(path, root)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())

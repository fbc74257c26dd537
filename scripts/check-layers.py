#!/usr/bin/env python3
"""Checks the include lines of the tree against the layer order.

A file may include files of its own layer and of lower layers (see
scripts/layers.txt). Outside ktl/os, and outside tests and benchmarks, no
source includes an operating-system header: the OS layer makes every system
call. Prints one line per fault, naming the file, the line and the include,
and exits with 1 when there is any.

Usage: scripts/check-layers.py [root]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.cpp', '.c', '.S')
SKIPPED_FOLDERS = {'.git', '.ci'}

# Headers through which code reaches the operating system. <mutex> stays
# allowed for std::call_once.
OS_HEADERS = re.compile(
    r'^(pthread\.h|unistd\.h|sched\.h|signal\.h|csignal|fcntl\.h|dlfcn\.h|execinfo\.h|ucontext\.h|'
    r'semaphore\.h|spawn\.h|poll\.h|termios\.h|netdb\.h|link\.h|sys/.*|linux/.*|asm/.*|arpa/.*|netinet/.*|'
    r'thread|condition_variable|shared_mutex|semaphore|stop_token|future)$')


def read_layers(path):
    layers = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            name, sep, paths = line.partition(':')
            if not sep or not paths.split():
                sys.exit(f'{path}:{number}: expected "name: path..."')
            layers.append((name.strip(), [p.strip('/') for p in paths.split()]))
    return layers


class LayerMap:
    def __init__(self, layers):
        self.entries = {}
        for index, (name, paths) in enumerate(layers):
            for p in paths:
                if p in self.entries:
                    sys.exit(f'layers: {p} is in two layers')
                self.entries[p] = (index, name)

    def layer_of(self, path):
        # The longest covering entry wins.
        probe = path
        while probe:
            if probe in self.entries:
                return self.entries[probe]
            probe = probe.rpartition('/')[0]
        return None


def sources(root):
    for directory, folders, files in os.walk(root):
        # Build trees sit at the root: build/ and build-*/.
        at_root = os.path.samefile(directory, root)
        folders[:] = sorted(f for f in folders
                            if f not in SKIPPED_FOLDERS and not (at_root and (f == 'build' or f.startswith('build-'))))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root)


def resolve(root, source, included):
    for candidate in (included, os.path.join(os.path.dirname(source), included)):
        candidate = os.path.normpath(candidate)
        if not candidate.startswith('..') and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def is_test_code(path):
    parts = path.split('/')
    return 'tests' in parts or 'benchmarks' in parts


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    layers = LayerMap(read_layers(os.path.join(root, 'scripts', 'layers.txt')))
    faults = []
    for source in sources(root):
        own = layers.layer_of(source)
        in_os_layer = source.startswith('ktl/os/')
        with open(os.path.join(root, source), errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, included = match.groups()
                spelled = f'{kind}{included}{">" if kind == "<" else chr(34)}'
                target = resolve(root, source, included)
                if target is None:
                    if kind == '<' and OS_HEADERS.match(included) and not in_os_layer and not is_test_code(source):
                        faults.append(f'{source}:{number}: includes {spelled}: operating-system calls belong in ktl/os')
                    continue
                if own is None:
                    continue
                theirs = layers.layer_of(target)
                if theirs is not None and theirs[0] > own[0]:
                    faults.append(f'{source}:{number}: includes {spelled}: layer {own[1]} may not include layer {theirs[1]}')
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f'layer check: {len(faults)} fault(s); the order is in scripts/layers.txt', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

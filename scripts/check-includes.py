#!/usr/bin/env python3
"""Compiles every C++ file of a build tree on its own, syntax only.

The build compiles sources in unified bundles (and test files with a
precompiled header), where a file that misses an include can still compile
because an earlier file of its bundle brought the header in. This check runs
each bundled file alone with its bundle's flags, less the precompiled header,
so that such a file fails here.

    scripts/check-includes.py <build-dir> [--jobs N]

A file whose text and included headers are unchanged since it last passed is
not compiled again: the passes are remembered in KORVEL_CHECK_INCLUDES_CACHE
(default ~/.cache/korvel/check-includes), keyed by the compile flags and the
contents of the file and of every header it included then, with paths taken
relative to the source root, so that a clone in another folder reuses them.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def bundle_members(bundle_path, root):
    members = []
    with open(bundle_path) as bundle:
        for line in bundle:
            match = re.match(r'#include "(.+)"', line)
            if match:
                members.append(os.path.join(root, match.group(1)))
    return members


def standalone_command(arguments, bundle, source):
    """The bundle's command, for <source> alone: syntax only, no output file,
    no precompiled header, dependencies written to a side file."""
    result = []
    skip = False
    for index, argument in enumerate(arguments):
        if skip:
            skip = False
            continue
        if argument in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
            continue
        if argument in ('-c', '-MD', '-MMD', '-Winvalid-pch', '-Wno-subobject-linkage'):
            continue
        if argument == '-include' and index + 1 < len(arguments) and 'cmake_pch' in arguments[index + 1]:
            skip = True
            continue
        if argument.startswith('-include') and 'cmake_pch' in argument:
            continue
        if argument == bundle:
            result.append(source)
            continue
        result.append(argument)
    return result + ['-fsyntax-only']


def file_digest(path, cache):
    digest = cache.get(path)
    if digest is None:
        try:
            with open(path, 'rb') as file:
                digest = hashlib.sha256(file.read()).hexdigest()
        except OSError:
            digest = 'missing'
        cache[path] = digest
    return digest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('build_dir')
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    options = parser.parse_args()
    build_dir = os.path.abspath(options.build_dir)
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
    with open(os.path.join(build_dir, 'compile_commands.json')) as commands_file:
        commands = json.load(commands_file)
    state_dir = os.environ.get('KORVEL_CHECK_INCLUDES_CACHE') or os.path.join(
        os.path.expanduser('~'), '.cache', 'korvel', 'check-includes')
    os.makedirs(state_dir, exist_ok=True)

    def portable(path):
        return '@ROOT@' + path[len(root):] if path == root or path.startswith(root + os.sep) else path

    def local(path):
        return root + path[len('@ROOT@'):] if path.startswith('@ROOT@') else path

    jobs = []
    for entry in commands:
        bundle = entry['file']
        arguments = entry.get('arguments') or shlex.split(entry['command'])
        # The compiler cache's launcher comes first in the command: drop it.
        while arguments and not re.search(r'(g\+\+|gcc|clang\+\+|clang|c\+\+|cc)(-\d+)?$', arguments[0]):
            arguments = arguments[1:]
        if not bundle.endswith('.cpp'):
            continue
        sources = bundle_members(bundle, root) if '/bundles/' in bundle else [bundle]
        for source in sources:
            jobs.append((source, entry['directory'], standalone_command(arguments, bundle, source)))

    digests = {}
    compilers = {}

    def compiler_version(compiler):
        if compiler not in compilers:
            compilers[compiler] = subprocess.run([compiler, '--version'], capture_output=True, text=True).stdout
        return compilers[compiler]

    def key_of(source, directory, command):
        text = '\0'.join([compiler_version(command[0]), portable(source), portable(directory)] +
                         [argument.replace(root, '@ROOT@') for argument in command])
        return hashlib.sha256(text.encode()).hexdigest()

    def passed_before(key):
        record = os.path.join(state_dir, key)
        if not os.path.exists(record):
            return False
        with open(record) as file:
            for line in file:
                path, _, digest = line.rstrip('\n').rpartition(' ')
                if file_digest(local(path), digests) != digest:
                    return False
        return True

    def check(job):
        source, directory, command = job
        key = key_of(source, directory, command)
        if passed_before(key):
            return source, None
        depfile = os.path.join(state_dir, key + '.%d.d' % os.getpid())
        completed = subprocess.run(command + ['-MD', '-MF', depfile], cwd=directory, capture_output=True, text=True)
        if completed.returncode != 0:
            return source, completed.stderr
        with open(depfile) as file:
            text = file.read().replace('\\\n', ' ')
        os.remove(depfile)
        paths = text.split(':', 1)[1].split()
        # Written aside and moved in, so that a stopped run leaves no half record.
        partial = os.path.join(state_dir, key + '.%d.partial' % os.getpid())
        with open(partial, 'w') as record:
            for path in paths:
                path = os.path.normpath(os.path.join(directory, path))
                with open(path, 'rb') as file:
                    digest = hashlib.sha256(file.read()).hexdigest()
                record.write(f'{portable(path)} {digest}\n')
        os.replace(partial, os.path.join(state_dir, key))
        return source, None

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for source, errors in pool.map(check, jobs):
            if errors is not None:
                failures += 1
                print(f'check-includes: {os.path.relpath(source, root)} does not compile on its own:', file=sys.stderr)
                print(errors, file=sys.stderr)
    print(f'check-includes: {len(jobs) - failures} of {len(jobs)} files compile on their own')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

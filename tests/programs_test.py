#!/usr/bin/env python3
"""Every program that the tests and benchmarks start comes from a package that
scripts/setup.sh installs, so that a fresh machine runs the same tests as this one.

The test sources are read for the places that start a program by name (a
process's start, a search of PATH, a command line handed to a shell, a python3
module asked for); each program is looked up on PATH and its package asked of
dpkg. A program whose package is not in setup.sh's list (and is not one every
Debian system has), or that is not installed at all, fails the test by name.

Usage: programs_test.py ROOT
"""
import os
import re
import shutil
import subprocess
import sys

# Programs whose tests skip, saying so, where they are missing: too large to
# install for every run.
OPTIONAL = {
    'soffice': 'LibreOffice: the RTF exchange tests skip without it',
}

SOURCES = ('.cpp', '.h', '.c', '.py', '.sh', '.txt', '.cmake')

# A string literal, bare or wrapped in the usual string makers.
LIT = r'(?:QStringLiteral\(|QLatin1String\(|std::string\(|u8)?\s*["\']([^"\'\n]+)["\']'
# The calls that are handed a program (or a command line) as their first argument.
KNOWN_STARTERS = ['start', 'startDetached', 'execute', 'findExecutable', 'which', 'popen', 'system',
                  'execl', 'execlp', 'execle', 'execv', 'execvp', 'execve']
PY_STARTERS = re.compile(r'\bsubprocess\.(?:run|call|Popen|check_call|check_output)\s*\(\s*\[\s*' + LIT)
PY_MODULE = re.compile(r'\bpythonWith\(\s*' + LIT)
CMAKE_TEST = re.compile(r'add_test\s*\(\s*NAME\s+\S+\s+COMMAND\s+(\S+)')
# Names that are commands of the shell, not programs.
SHELL_WORDS = {'cd', 'exec', 'set', 'export', 'test', '[', 'true', 'false', 'echo'}
# A function of the tests' own that hands its first parameter on to one of them.
HELPER = re.compile(r'\b(\w+)\s*\(\s*(?:const\s+)?(?:QString|std::string|char\s*\*|const\s+char\s*\*)\s*&?\s*(\w+)'
                    r'[^)]*\)\s*(?:const\s*)?\{')
PASSES = re.compile(r'(?:\.start|popen|system|exec[lv]p?e?|findExecutable)\s*\(\s*(?:\w+\()?(\w+)\b')
INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def setup_packages(root):
    text = open(os.path.join(root, 'scripts', 'setup.sh'), encoding='utf-8').read()
    m = re.search(r'^PACKAGES=\((.*?)^\)', text, re.S | re.M)
    if not m:
        raise SystemExit('scripts/setup.sh has no PACKAGES=( ... ) list')
    words = []
    for line in m.group(1).splitlines():
        words += line.split('#', 1)[0].split()
    return set(words)


def sources(root):
    for folder, _, names in os.walk(os.path.join(root, 'tests')):
        for name in sorted(names):
            # This check and its cases name programs without starting them.
            if name.endswith(SOURCES) and not name.startswith('programs_'):
                path = os.path.join(folder, name)
                yield name, os.path.relpath(path, root), open(path, encoding='utf-8', errors='replace').read()


def helpers(text):
    """The functions of a file that pass their first parameter on to a starter."""
    names = set()
    for m in HELPER.finditer(text):
        body = text[m.end():m.end() + 1500]
        if any(p.group(1) == m.group(2) for p in PASSES.finditer(body)):
            names.add(m.group(1))
    return names


def started_programs(root):
    """(program or 'python3:module', file) for every program the tests name."""
    files = list(sources(root))
    own = {name: helpers(text) for name, _, text in files}
    found = []
    for name, rel, text in files:
        names = set(KNOWN_STARTERS) | own[name]
        for inc in INCLUDE.findall(text):
            names |= own.get(os.path.basename(inc), set())
        calls = re.compile(r'(?<![\w:])(?:\w+(?:\.|->|::))?(' + '|'.join(sorted(names, key=len, reverse=True)) +
                           r')\s*\(\s*' + LIT)
        for m in list(calls.finditer(text)) + list(PY_STARTERS.finditer(text)):
            words = m.group(m.lastindex).split()
            # A command line: its first word is the program (past a leading "cd DIR &&").
            while len(words) >= 3 and words[0] == 'cd' and words[2] == '&&':
                words = words[3:]
            if (words and re.fullmatch(r'/?[A-Za-z][\w./+-]*', words[0]) and words[0] not in SHELL_WORDS
                    and not words[0].startswith('/proc/')):
                found.append((words[0], rel))
        for m in PY_MODULE.finditer(text):
            found.append(('python3:' + m.group(1), rel))
        if name == 'CMakeLists.txt':
            for m in CMAKE_TEST.finditer(text):
                cmd = m.group(1)
                if cmd == 'Python3::Interpreter':
                    found.append(('python3', rel))
                elif (re.fullmatch(r'[A-Za-z][\w.+-]*', cmd)
                      and not re.search(r'add_executable\s*\(\s*' + re.escape(cmd) + r'\b', text)):
                    found.append((cmd, rel))
    return found


def owner(path):
    """The Debian package that installed a file, or None."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        for a, b in (('/usr/bin/', '/bin/'), ('/usr/sbin/', '/sbin/'), ('/usr/lib/', '/lib/')):
            if p.startswith(a):
                candidates.append(b + p[len(a):])
            elif p.startswith(b):
                candidates.append(a + p[len(b):])
    for p in candidates:
        r = subprocess.run(['dpkg', '-S', p], capture_output=True, text=True)
        if r.returncode == 0:
            line = r.stdout.splitlines()[0]
            return line.split(':', 1)[0].split(',')[0].strip()
    return None


def pulled_in_by(package, listed):
    """A listed package that depends on this one directly, or None."""
    for name in sorted(listed):
        r = subprocess.run(['dpkg-query', '-W', '-f=${Depends}, ${Pre-Depends}', name], capture_output=True, text=True)
        if r.returncode != 0:
            continue
        for alternatives in r.stdout.split(','):
            if any(a.strip().split(' ')[0].split(':')[0] == package for a in alternatives.split('|')):
                return name
    return None


def always_there(package):
    """Packages every Debian system has (essential, or of required priority)."""
    r = subprocess.run(['dpkg-query', '-W', '-f=${Essential} ${Priority}', package], capture_output=True, text=True)
    return r.returncode == 0 and (r.stdout.startswith('yes') or r.stdout.endswith('required'))


def packaged_python():
    """The system's python3, which the tests prefer to one of a user's own."""
    return '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else shutil.which('python3')


def module_file(module):
    python = packaged_python()
    if not python:
        return None
    r = subprocess.run([python, '-c', 'import importlib.util, sys\n'
                        's = importlib.util.find_spec(sys.argv[1])\n'
                        'print(s.origin if s and s.origin else "")', module], capture_output=True, text=True)
    return r.stdout.strip() or None


def main(argv):
    if len(argv) != 1:
        print(__doc__)
        return 2
    root = os.path.abspath(argv[0])
    listed = setup_packages(root)
    if not shutil.which('dpkg'):
        print('dpkg is not here: which package gives a program cannot be asked, nothing is checked')
        return 0
    failures = []
    seen = {}
    for program, where in started_programs(root):
        seen.setdefault(program, []).append(where)
    for program in sorted(seen):
        where = ', '.join(sorted(set(seen[program])))
        if program in OPTIONAL:
            print(f'{program}: optional ({OPTIONAL[program]})')
            continue
        if program.startswith('python3:'):
            module = program.split(':', 1)[1]
            path = module_file(module)
            what = f'python3 module {module}'
        else:
            path = program if program.startswith('/') and os.path.exists(program) else shutil.which(program)
            what = f'program {program}'
        if not path:
            failures.append(f'{what} (started by {where}) is not installed; add its package to scripts/setup.sh')
            continue
        package = owner(path)
        if package is None and program == 'python3' and packaged_python() != path:
            # A python3 of the user's own comes first on PATH here; a fresh machine has only the system's.
            path = packaged_python()
            package = owner(path)
        if package is None:
            failures.append(f'{what} (started by {where}) is at {path}, which no Debian package installed')
        elif package in listed or always_there(package):
            print(f'{what}: {package}')
        elif pulled_in_by(package, listed):
            print(f'{what}: {package}, through {pulled_in_by(package, listed)}')
        else:
            failures.append(f'{what} (started by {where}) comes from package {package}, '
                            f'which scripts/setup.sh does not install')
    for f in failures:
        print('FAIL: ' + f)
    print(f'{len(seen) - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""The programs test against small trees: a test that starts a program whose
package setup.sh leaves out, or one that is not installed, must fail naming
it; the same tree with the package listed must pass.

Usage: programs_cases_test.py
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

SETUP = 'PACKAGES=(\n  build-essential {extra}\n)\n'

# (what, test source, packages listed, whether it passes, words the output must hold)
CASES = [
    ('a process started by name, package left out',
     'void f() { QProcess p; p.start("pdftotext", {}); }', '', False, ['pdftotext', 'poppler-utils']),
    ('the same with the package listed',
     'void f() { QProcess p; p.start("pdftotext", {}); }', 'poppler-utils', True, []),
    ('through a helper of a fixture',
     'inline QString run(const QString &program) { QProcess p; p.start(program, {}); return {}; }\n'
     'void f() { run(QStringLiteral("pdfinfo")); }', '', False, ['pdfinfo', 'poppler-utils']),
    ('through a helper that looks it up on PATH',
     'QString program(const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); }\n'
     'void f() { QProcess p; p.start(program("pdfimages"), {}); }', '', False, ['pdfimages', 'poppler-utils']),
    ('looked up on PATH before it is started',
     'void f() { QStandardPaths::findExecutable(QStringLiteral("pdftoppm")); }', '', False, ['pdftoppm']),
    ('a command line handed to a shell',
     'void f() { std::system("cd /tmp && pdffonts x.pdf"); }', '', False, ['pdffonts']),
    ('a program that is not installed',
     'void f() { QProcess p; p.start("no-such-program-here", {}); }', 'poppler-utils', False,
     ['no-such-program-here', 'not installed']),
    ('a program of every Debian system',
     'void f() { QProcess p; p.start("iconv", {}); }', '', True, []),
    ('a file name handed to a function that starts nothing',
     'void run(const QString &args) { (void)args; }\nvoid f() { run("doc.hwp out.txt"); }', '', True, []),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (what, source, extra, passes, words) in enumerate(CASES):
            tree = os.path.join(tmp, str(i))
            os.makedirs(os.path.join(tree, 'tests'))
            os.makedirs(os.path.join(tree, 'scripts'))
            with open(os.path.join(tree, 'tests', 'x_test.cpp'), 'w') as f:
                f.write(source + '\n')
            with open(os.path.join(tree, 'scripts', 'setup.sh'), 'w') as f:
                f.write(SETUP.format(extra=extra))
            r = subprocess.run([sys.executable, os.path.join(HERE, 'programs_test.py'), tree],
                               capture_output=True, text=True)
            missing = [w for w in words if w not in r.stdout]
            if (r.returncode == 0) != passes or missing:
                failures.append(f'{what}: exit {r.returncode}, missing {missing}\n{r.stdout}{r.stderr}')
    for f in failures:
        print('FAIL: ' + f)
    print(f'{len(CASES) - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

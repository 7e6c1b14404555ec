#!/usr/bin/env python3
"""The layering test against a copy of the tree with one forbidden include
planted at a time: each must make it fail, and the untouched copy must pass.

Usage: layering_cases_test.py ROOT [--qt-headers DIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (what, file, line added at its top; None for a new file)
CASES = [
    ('engine in a window, angled', 'cardfile/search/Ufindmemo.cpp', '#include <engine/table.h>'),
    ('engine in a window, relative', 'cardfile/search/Ufindmemo.cpp', '#include "../../engine/table.h"'),
    ('engine in a window, quoted', 'cardfile/structure/Urestr.cpp', '#include "engine/errors.h"'),
    ('engine in a window header', 'cardfile/memo/Umemo.h', '#  include "engine/table.h"'),
    ('engine in a printing window', 'printing/preview/pagesetupdlg.cpp', '#include "engine/table.h"'),
    ('another window\'s class', 'cardfile/search/Ufindmemo.cpp', '#include "cardfile/memo/Umemo.h"'),
    ('another window\'s class, relative', 'cardfile/search/Ufindmemo.cpp', '#include "../memo/Umemo.h"'),
    ('widgets in the model', 'cardfile/model/cardfile.cpp', '#include <QWidget>'),
    ('widgets in a model header, by module', 'cardfile/model/cardfile.h', '#include <QtWidgets/QDialog>'),
    ('printing support in the model', 'cardfile/model/search.cpp', '#include <QPrinter>'),
    ('Qt in the engine', 'engine/table.cpp', '#include <QString>'),
    ('Qt in an engine header', 'engine/errors.h', '#include <QtCore/qglobal.h>'),
    ('a .hpp file', 'cardfile/search/extra.hpp', None),
    ('tools include the program', 'tools/hwp2txt/hwp3.cpp', '#include "platform/codec.h"'),
    ('a window includes a tool', 'cardfile/import/Uhwp.cpp', '#include "tools/hwp2txt/hwpreader.h"'),
    ('a layer above', 'platform/codec.cpp', '#include "cardfile/model/cardfile.h"'),
    ('a component reaches the model', 'components/grid/moxgrid.cpp', '#include <cardfile/model/cardfile.h>'),
    ('the main window from a window', 'cardfile/backup/Umkback.cpp', '#include "cardfile/mainwindow/Umain.h"'),
    ('another window\'s form', 'cardfile/backup/Umkback.cpp', '#include "ui_TMemoEditor.h"'),
]


def copy_tree(root, dest):
    def others(folder, names):
        return [n for n in names if os.path.isfile(os.path.join(folder, n))
                and not n.endswith(('.h', '.hpp', '.cpp', '.c', '.ui'))]
    for top in ('engine', 'platform', 'components', 'cardfile', 'printing', 'app', 'tools', 'resources/forms'):
        shutil.copytree(os.path.join(root, top), os.path.join(dest, top), ignore=others)


def plant(dest, rel, line):
    path = os.path.join(dest, rel)
    if line is None:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write('#pragma once\n#include "engine/table.h"\n')
        return
    with open(path, encoding='utf-8') as f:
        text = f.read()
    with open(path, 'w', encoding='utf-8') as f:
        f.write(line + '\n' + text)


def run(tree, extra):
    return subprocess.run([sys.executable, os.path.join(HERE, 'layering_test.py'), tree] + extra,
                          capture_output=True, text=True)


def main(argv):
    root = os.path.abspath(argv[0])
    extra = argv[1:]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, 'clean')
        copy_tree(root, clean)
        r = run(clean, extra)
        if r.returncode != 0:
            failures.append(f'the untouched copy fails:\n{r.stdout}')
        for what, rel, line in CASES:
            tree = os.path.join(tmp, 'case')
            shutil.rmtree(tree, ignore_errors=True)
            copy_tree(root, tree)
            if line is not None and not os.path.isfile(os.path.join(tree, rel)):
                failures.append(f'{what}: {rel} is not in the tree any more; plant the case elsewhere')
                continue
            plant(tree, rel, line)
            r = run(tree, extra)
            if r.returncode == 0:
                failures.append(f'{what}: not found ({rel}: {line})')
            else:
                print(f'{what}: found')
        # A form's custom widget names another window's header.
        tree = os.path.join(tmp, 'case')
        shutil.rmtree(tree, ignore_errors=True)
        copy_tree(root, tree)
        form = os.path.join(tree, 'resources/forms/Tfmcrypt2.ui')
        with open(form, encoding='utf-8') as f:
            text = f.read()
        with open(form, 'w', encoding='utf-8') as f:
            f.write(text.replace('<header>components/input/entedit.h</header>', '<header>cardfile/memo/Umemo.h</header>'))
        if run(tree, extra).returncode == 0:
            failures.append('a form\'s custom widget from another window: not found')
        else:
            print('a form\'s custom widget from another window: found')
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

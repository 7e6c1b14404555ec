#!/usr/bin/env python3
"""The layers of the program, checked on every #include of the source tree.

Imports flow downward only:
    engine <- platform <- components <- cardfile/model <- cardfile windows <- printing <- app
and besides:
  - no file under cardfile/ outside model/ includes an engine header (windows
    work through the session);
  - no window includes another window's private form header (ui_NAME.h of a
    class declared in another folder);
  - only the main window's folder and the start-up include the main window's
    headers.
Prints every offence and exits 1 when there is one.
"""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
ROOT = os.path.abspath(ROOT)

LAYERS = [
    ('engine', 0),
    ('platform', 1),
    ('components', 2),
    ('cardfile/model', 3),
    ('cardfile', 4),
    ('printing', 5),
    ('app', 6),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
CLASS = re.compile(r'^\s*class\s+(\w+)\s*(?:final\s*)?:', re.M)


def layer_of(rel):
    for prefix, level in LAYERS:
        if rel == prefix or rel.startswith(prefix + '/'):
            return level
    return None


def window_folder(rel):
    parts = rel.split('/')
    if len(parts) >= 3 and parts[0] == 'cardfile' and parts[1] != 'model':
        return parts[1]
    return None


def sources():
    for top in ('engine', 'platform', 'components', 'cardfile', 'printing', 'app'):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith(('.h', '.cpp')):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, ROOT).replace(os.sep, '/'), full


def main():
    files = dict(sources())
    # Which folder declares each form class (its ui_NAME.h belongs there).
    owner = {}
    for rel, full in files.items():
        if rel.endswith('.h'):
            with open(full, encoding='utf-8') as f:
                for name in CLASS.findall(f.read()):
                    owner.setdefault(name, os.path.dirname(rel))

    offences = []
    for rel, full in sorted(files.items()):
        with open(full, encoding='utf-8') as f:
            text = f.read()
        own = layer_of(rel)
        folder = window_folder(rel)
        for inc in INCLUDE.findall(text):
            if inc.startswith('ui_') and inc.endswith('.h'):
                cls = inc[3:-2]
                home = owner.get(cls)
                if home != os.path.dirname(rel):
                    offences.append(f'{rel}: includes {inc}, the private form of a window in {home}/')
                continue
            target = layer_of(inc)
            if target is None:
                continue
            if target > own:
                offences.append(f'{rel}: includes {inc}, a layer above its own')
            if folder and inc.startswith('engine/'):
                offences.append(f'{rel}: a window includes the engine ({inc}); it must work through the session')
            if inc.startswith('cardfile/mainwindow/') and folder != 'mainwindow' and not rel.startswith('app/'):
                offences.append(f'{rel}: includes {inc}; only the main window and the start-up may')
    for o in offences:
        print(o)
    print(f'{len(files)} files checked, {len(offences)} offences')
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())

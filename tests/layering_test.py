#!/usr/bin/env python3
"""The layers of the program, checked on every #include of the source tree.

Imports flow downward only:
    engine <- platform <- components <- cardfile/model <- cardfile windows <- printing <- app
and besides:
  - the engine includes no Qt header; the model includes Qt Core and Qt Gui
    only, no widgets;
  - only the units that keep the card file's storage include the engine: the
    model, the record-list model and the print layouts' store and records;
    no window does (windows work through the session);
  - tools/ are programs of their own: they include nothing of the program
    but the one whole-file write, and only the model includes them (the HWP
    import);
  - a window reaches another window only through an interface named below,
    except the main window, which opens them all;
  - no window includes another window's private form header (ui_NAME.h of a
    class declared in another folder), nor, through a form's custom widgets,
    another window's header;
  - only the main window's folder and the start-up include the main window's
    headers.

Every source file of the tree is read (any C or C++ extension), and every
include form: "quoted" or <angled>, written from the tree's root or relative
to the including file. Prints every offence and exits 1 when there is one.

Usage: layering_test.py [ROOT] [--qt-headers DIR]
"""
import os
import re
import sys

TOPS = ('engine', 'platform', 'components', 'cardfile', 'printing', 'app', 'tools')
SOURCE_EXT = ('.h', '.hh', '.hpp', '.hxx', '.h++', '.c', '.cc', '.cpp', '.cxx', '.c++', '.inl', '.ipp', '.tpp')

LAYERS = [
    ('engine', 0),
    ('platform', 1),
    ('components', 2),
    ('cardfile/model', 3),
    ('cardfile', 4),
    ('printing', 5),
    ('app', 6),
]

# Folders whose files may include the engine.
ENGINE_USERS = ('cardfile/model', 'components/dataset', 'printing/layout', 'printing/report')

# The Qt modules the model may use.
MODEL_QT = ('QtCore', 'QtGui')

# A window folder may include these headers of another window folder: the
# narrow interfaces one window offers another.
INTERFACES = {
    # The memo search selects an occurrence in the memo editor.
    'search': {'cardfile/memo/memoselection.h'},
    # The input-screen designer edits the input screen the main window shows.
    'designer': {'cardfile/entry/inputscreen.h'},
    # The dialer reads and stores the modem setting through the settings
    # object of the configuration layer, and the calendar writes its date
    # into a field through the input screen's one setter.
    'accessory': {'cardfile/config/settings.h', 'cardfile/entry/inputscreen.h'},
}

# What a tool may include of the program: the one whole-file write, which
# every file written whole goes through.
TOOL_USES = {'platform/durablefile.h'}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.M)
CLASS = re.compile(r'^\s*class\s+(\w+)\s*(?:final\s*)?:', re.M)
FORM_HEADER = re.compile(r'<header[^>]*>\s*([^<\s]+)\s*</header>')


def layer_of(rel):
    for prefix, level in LAYERS:
        if rel == prefix or rel.startswith(prefix + '/'):
            return level
    return None


def under(rel, folder):
    return rel == folder or rel.startswith(folder + '/')


def window_folder(rel):
    parts = rel.split('/')
    if len(parts) >= 3 and parts[0] == 'cardfile' and parts[1] != 'model':
        return parts[1]
    return None


def sources(root):
    for top in TOPS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.lower().endswith(SOURCE_EXT):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, '/'), full


def read(full):
    with open(full, encoding='utf-8', errors='replace') as f:
        return f.read()


def includes(text):
    # Comments are not left out: a string holding "/*" would hide what
    # follows it, and an include written in a comment is rare enough to move.
    return [name.strip() for _, name in INCLUDE.findall(text)]


def resolve(rel, inc, root):
    """The tree path an include names, or None for a header outside the tree."""
    candidates = []
    if not inc.startswith('/'):
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, '/'))
    candidates.append(os.path.normpath(inc).replace(os.sep, '/').lstrip('/'))
    for c in candidates:
        if not c.startswith('..') and os.path.isfile(os.path.join(root, c)):
            return c
    # A header of the tree that does not exist (yet) still names its layer.
    tree = os.path.normpath(inc).replace(os.sep, '/')
    if tree.split('/')[0] in TOPS and '/' in tree:
        return tree
    return None


def qt_headers_dir(argv):
    if '--qt-headers' in argv:
        i = argv.index('--qt-headers')
        if i + 1 < len(argv) and os.path.isdir(os.path.join(argv[i + 1], 'QtCore')):
            return argv[i + 1]
    for d in ('/usr/include/x86_64-linux-gnu/qt6', '/usr/include/aarch64-linux-gnu/qt6', '/usr/include/qt6'):
        if os.path.isdir(os.path.join(d, 'QtCore')):
            return d
    return None


class QtModules:
    """Which Qt module a header outside the tree belongs to (None: not Qt)."""

    def __init__(self, headers):
        self.modules = {}
        if headers:
            for m in sorted(os.listdir(headers)):
                folder = os.path.join(headers, m)
                if m.startswith('Qt') and os.path.isdir(folder):
                    for name in os.listdir(folder):
                        self.modules.setdefault(name, m)

    def module_of(self, inc):
        first = inc.split('/')[0]
        if '/' in inc and re.fullmatch(r'Qt[A-Za-z0-9]+', first):
            return first
        if inc in self.modules:
            return self.modules[inc]
        if re.fullmatch(r'Q[A-Z]\w*|q\w+\.h', inc):
            return 'Qt'  # a Qt header whose module this system does not have
        return None


def main(argv):
    args = [a for i, a in enumerate(argv) if not a.startswith('--') and (i == 0 or argv[i - 1] != '--qt-headers')]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
    headers = qt_headers_dir(argv)
    if headers is None:
        print('Qt headers not found: the Qt modules of the model cannot be told apart')
        return 1
    qt = QtModules(headers)

    files = dict(sources(root))
    # Which folder declares each form class (its ui_NAME.h belongs there).
    owner = {}
    for rel, full in files.items():
        if rel.endswith(('.h', '.hh', '.hpp', '.hxx')):
            for name in CLASS.findall(read(full)):
                owner.setdefault(name, os.path.dirname(rel))

    def form_headers(cls):
        path = os.path.join(root, 'resources', 'forms', cls + '.ui')
        return FORM_HEADER.findall(read(path)) if os.path.isfile(path) else []

    offences = []
    for rel, full in sorted(files.items()):
        own = layer_of(rel)
        folder = window_folder(rel)
        names = []
        for inc in includes(read(full)):
            names.append((inc, ''))
            base = os.path.basename(inc)
            if base.startswith('ui_') and base.endswith('.h'):
                cls = base[3:-2]
                home = owner.get(cls)
                if home != os.path.dirname(rel):
                    offences.append(f'{rel}: includes {inc}, the private form of a window in {home}/')
                # A form's custom widgets are included where the form is.
                names += [(h, f' (through {base})') for h in form_headers(cls)]
        for inc, via in names:
            what = f'{rel}: includes {inc}{via}'
            target = resolve(rel, inc, root)
            if target is None:
                module = qt.module_of(inc)
                if module and under(rel, 'engine'):
                    offences.append(f'{what}, Qt in the engine')
                if module and under(rel, 'cardfile/model') and module not in MODEL_QT:
                    offences.append(f'{what}, {module} in the model (Qt Core and Gui only)')
                continue
            if under(rel, 'tools'):
                if not under(target, 'tools') and target not in TOOL_USES:
                    offences.append(f'{what}; a tool includes nothing of the program')
                continue
            if under(target, 'tools'):
                if not under(rel, 'cardfile/model'):
                    offences.append(f'{what}; only the model runs the tools\' readers')
                continue
            level = layer_of(target)
            if level is not None and own is not None and level > own:
                offences.append(f'{what}, a layer above its own')
            if under(target, 'engine') and not under(rel, 'engine') \
                    and not any(under(rel, u) for u in ENGINE_USERS):
                offences.append(f'{what}; only the storage units include the engine, '
                                'windows work through the session')
            other = window_folder(target)
            if folder and other and other != folder and folder != 'mainwindow' \
                    and target not in INTERFACES.get(folder, ()):
                offences.append(f'{what}, another window\'s own header; windows reach '
                                'each other only through the interfaces this test names')
            if under(target, 'cardfile/mainwindow') and folder != 'mainwindow' and not under(rel, 'app'):
                offences.append(f'{what}; only the main window and the start-up may')
    for o in offences:
        print(o)
    print(f'{len(files)} files checked, {len(offences)} offences')
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

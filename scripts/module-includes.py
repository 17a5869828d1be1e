#!/usr/bin/env python3
"""The modules of the tree and the includes between them.

The modules are the rows of the README's layout table (folder, target, label). Commands:
  graph            target -> target edges read from the includes (with how many lines)
  rewrite [FILE..] rewrites includes in place: within a module, the path from the module's
                   folder; across modules, the module first ("controlapi/clientmanager.h");
                   lines written against the layout before scripts/module-moves.txt are read too.
                   Idempotent.
  move             git-mv files that still sit under a folder that moved (after a merge)
  check            fails on an include across modules that does not name its module or that
                   names a module its target may not use, a circle between targets, an include
                   that two files could answer, two modules with a header of one path, and a
                   source folder the README map leaves out, and a production file outside the
                   composition root (src/app) that asks a handed-in singleton for itself, or, in a
                   module that is handed all its collaborators (src/eq, src/files, src/topichandlers),
                   asks any singleton
                   but a class of its own file
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.environ.get('MALVENT_LAYOUT_ROOT') or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SOURCE_EXT = ('.cpp', '.h', '.hpp', '.c')
INCLUDE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.M)
# What an include across modules starts with, where it is not the target's own name.
PREFIX = {'tavrin_logging': 'logging', 'qlink_static': 'qlink', 'devicesim_lib': 'devicesim'}
# Folders under a module that hold no sources of their own target: resources, scripts, peers.
NOT_SOURCES = ('.git', 'build', 'resources', 'qml', 'node_modules')

# The program's modules under src/, which no library may include.
PROGRAM = {'venue', 'venue_testsupport', 'actiongroups', 'venuestructure', 'eq', 'topichandlers', 'utils', 'files', 'cloudupdate', 'app', 'desktop', 'malvent'}
# target -> targets it may never include (on top of the circle rule).
FORBIDDEN = {
    'qlink': None,  # nothing of the program's own: only qlink itself (and what ALLOWED names)
    'venue': {'actiongroups', 'venuestructure', 'eq', 'topichandlers', 'files', 'cloudupdate', 'app', 'desktop'},
    'actiongroups': {'venuestructure', 'eq', 'topichandlers', 'files', 'cloudupdate', 'app', 'desktop'},
    'venuestructure': {'eq', 'topichandlers', 'files', 'cloudupdate', 'app', 'desktop'},
    'eq': {'topichandlers', 'files', 'cloudupdate', 'app', 'desktop'},
}
# target -> targets it may include although FORBIDDEN says none.
ALLOWED = {'qlink': {'logfiles'}}
# Singletons the composition root hands out: only it (and the singleton's own files) may ask for
# them; everything else is handed what it needs.
HANDED_IN = {
    'ControlApiServer': {'common/ControlApiServer/src/controlapiserver.cpp', 'common/ControlApiServer/src/controlapiserver.h'},
    'EQBandAllocationService': {'src/eq/eqbandallocationservice.cpp', 'src/eq/eqbandallocationservice.h'},
}
HANDED_IN_CALL = re.compile(r'\b(' + '|'.join(HANDED_IN) + r')\s*::\s*GetInstance\s*\(')
# Targets handed every collaborator: their production files ask no GetInstance at all, but for the
# front door a class keeps in the file named after it (its definition, or a call of its own).
SINGLETON_FREE = {'actiongroups', 'eq', 'files', 'topichandlers', 'venuestructure'}
ANY_INSTANCE_CALL = re.compile(r'\b([A-Za-z_]\w*)\s*::\s*GetInstance\s*\(')
COMPOSITION_ROOT = 'app'
# Targets that only tests, benchmarks and fuzzing build.
TEST_TARGETS = {'testsupport', 'integration_tests'}
LIBRARIES = {'logfiles', 'tavrin_logging', 'ticpp', 'veyra', 'qlink', 'devicelogstore', 'modelcontract', 'modelclient',
             'controlapi', 'script', 'gateway', 'gateway_bridge', 'httpserver'}


class Module:
    def __init__(self, folder, target, label):
        self.folder = folder.rstrip('/')
        self.target = target
        self.label = label
        self.prefix = PREFIX.get(target, target)

    def __repr__(self):
        return self.target


def read_map():
    """The README's layout table: (folder, first target) per row that names a folder."""
    modules = []
    in_layout = False
    for line in open(os.path.join(ROOT, 'README.md'), encoding='utf-8'):
        if line.startswith('## '):
            in_layout = line.strip() == '## Layout'
            continue
        if not in_layout or not line.startswith('| `'):
            continue
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        folder = re.match(r'`([^`]+)`', cells[0]).group(1)
        target = re.match(r'`([^`]+)`', cells[1])
        label = re.match(r'`([^`]+)`', cells[2]) if len(cells) > 4 else None
        name = target.group(1) if target else folder.rstrip('/').replace('/', '_')
        module = Module(folder, name, label.group(1) if label else None)
        # A row of many small executables ("one executable per area") names no subfolders.
        module.per_area = target is None
        modules.append((module, line))
    return modules


def modules_only():
    # A row naming one file (src/main.cpp) is a module of that file alone.
    return [m for m, _ in read_map()]


def tests_folder(m):
    # A module whose sources sit in "<name>/src/" keeps its tests beside, in "<name>/tests/".
    if m.folder.endswith('/src'):
        return m.folder[:-len('src')] + 'tests'
    return m.folder + '/tests'


def module_of(path, modules):
    """The module holding a path: the row with the longest folder that contains it."""
    best, best_len = None, -1
    for m in modules:
        for folder in (m.folder, tests_folder(m)):
            if (path == folder or path.startswith(folder + '/')) and len(folder) > best_len:
                best, best_len = m, len(folder)
    return best


def is_test(path, m):
    t = tests_folder(m)
    return path == t or path.startswith(t + '/')


def node_of(path, modules):
    """The target a file builds into: a module's tests are a node of their own."""
    m = module_of(path, modules)
    if m is None:
        return None
    return m.target + ':tests' if is_test(path, m) else m.target


def root_of(m):
    return m.folder if os.path.isdir(os.path.join(ROOT, m.folder)) else os.path.dirname(m.folder)


def source_files():
    if os.path.exists(os.path.join(ROOT, '.git')):
        out = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard'], cwd=ROOT,
                             capture_output=True, text=True, check=True).stdout.split()
    else:
        out = [os.path.relpath(os.path.join(d, f), ROOT) for d, _, fs in os.walk(ROOT) for f in fs]
    return sorted(f for f in out if f.endswith(SOURCE_EXT) and os.path.exists(os.path.join(ROOT, f))
                  and not f.startswith(NOT_SOURCES))


def read_moves():
    moves = []
    path = os.path.join(ROOT, 'scripts', 'module-moves.txt')
    for line in open(path, encoding='utf-8') if os.path.exists(path) else []:
        line = line.split('#', 1)[0].strip()
        if line:
            old, new = line.split()
            moves.append((old, new))
    moves.sort(key=lambda m: -len(m[0]))
    return moves


# A folder may have moved more than once (src/VenueLogic/EQ/ to src/venue/VenueLogic/EQ/ to src/eq/):
# each step is followed, up to as many steps as there are lines.
def moved(path, moves):
    for _ in range(len(moves) + 1):
        for old, new in moves:
            if path.startswith(old):
                path = new + path[len(old):]
                break
        else:
            return path
    return path


def unmoved(path, moves):
    for _ in range(len(moves) + 1):
        for old, new in sorted(moves, key=lambda m: -len(m[1])):
            if path.startswith(new):
                path = old + path[len(new):]
                break
        else:
            return path
    return path


class Resolver:
    def __init__(self):
        self.modules = modules_only()
        self.moves = read_moves()
        self.files = set(source_files())
        # Include roots as the old layout had them (src/ for the whole program, src/tests/ for its tests).
        self.old_roots = sorted({os.path.dirname(o.rstrip('/')) if o.endswith('/') else os.path.dirname(o)
                                 for o, _ in self.moves} | {'src', 'src/tests'})

    def exists(self, p):
        return p in self.files or os.path.isfile(os.path.join(ROOT, p))

    def resolve(self, f, inc):
        """The files an include line may name, as (file, how) pairs."""
        hits = {}
        here = os.path.dirname(f)
        p = os.path.normpath(os.path.join(here, inc))
        if self.exists(p):
            return {p: 'relative'}
        first, _, rest = inc.partition('/')
        for m in self.modules:
            if m.prefix == first and rest:
                p = os.path.normpath(os.path.join(root_of(m), rest))
                if self.exists(p):
                    hits[p] = 'prefixed'
        if hits:
            return hits
        for m in self.modules:
            p = os.path.normpath(os.path.join(root_of(m), inc))
            if self.exists(p):
                hits[p] = 'root'
        # The layout before the moves: the file's old folder and the old roots, then moved.
        old_here = os.path.dirname(unmoved(f, self.moves))
        for r in [old_here] + self.old_roots:
            p = moved(os.path.normpath(os.path.join(r, inc)), self.moves)
            if self.exists(p):
                hits.setdefault(p, 'moved')
        return hits

    def canonical(self, f, target_file, how, inc):
        mf = module_of(f, self.modules)
        mt = module_of(target_file, self.modules)
        if mt is None:
            return inc
        if mf is mt and how != 'moved':
            return inc
        root = root_of(mt)
        rel = os.path.relpath(target_file, root)
        if mf is mt:
            if os.path.dirname(target_file) == os.path.dirname(f) or rel.startswith('..'):
                return os.path.relpath(target_file, os.path.dirname(f))
            return rel
        return mt.prefix + '/' + rel


def pick(f, hits, res):
    """The one file an include names: the file's own module first when several answer."""
    if len(hits) == 1:
        return next(iter(hits.items()))
    mf = module_of(f, res.modules)
    own = [(p, h) for p, h in hits.items() if module_of(p, res.modules) is mf]
    if len(own) == 1:
        return own[0]
    return None


def includes(res, files=None):
    """(file, line text, include, resolved file or None, how) for every quoted include."""
    for f in files or sorted(res.files):
        text = open(os.path.join(ROOT, f), encoding='utf-8', errors='surrogateescape').read()
        for m in INCLUDE.finditer(text):
            inc = m.group(2)
            hits = res.resolve(f, inc)
            got = pick(f, hits, res) if hits else None
            yield f, inc, got, hits


def cmd_rewrite(args):
    res = Resolver()
    files = [os.path.relpath(os.path.abspath(a), ROOT) for a in args] or sorted(res.files)
    failed = 0
    for f in files:
        path = os.path.join(ROOT, f)
        text = open(path, encoding='utf-8', errors='surrogateescape').read()

        def repl(m):
            nonlocal failed
            inc = m.group(2)
            hits = res.resolve(f, inc)
            if not hits:
                return m.group(0)
            got = pick(f, hits, res)
            if got is None:
                print(f'{f}: "{inc}" could be any of {sorted(hits)}', file=sys.stderr)
                failed += 1
                return m.group(0)
            new = res.canonical(f, got[0], got[1], inc)
            return m.group(1) + '"' + new + '"'

        new_text = INCLUDE.sub(repl, text)
        if new_text != text:
            open(path, 'w', encoding='utf-8', errors='surrogateescape').write(new_text)
            print('rewrote', f)
    return 1 if failed else 0


def cmd_move(_args):
    res = Resolver()
    out = subprocess.run(['git', 'ls-files'], cwd=ROOT, capture_output=True, text=True, check=True).stdout.split()
    for f in out:
        new = moved(f, res.moves)
        if new != f:
            os.makedirs(os.path.join(ROOT, os.path.dirname(new)), exist_ok=True)
            subprocess.run(['git', 'mv', f, new], cwd=ROOT, check=True)
            print(f'moved {f} -> {new}')
    return 0


def target_edges(res):
    edges = defaultdict(lambda: defaultdict(int))
    for f, inc, got, hits in includes(res):
        if not got:
            continue
        a, b = node_of(f, res.modules), node_of(got[0], res.modules)
        if a and b and a != b:
            edges[a][b] += 1
    return edges


def cmd_graph(_args):
    res = Resolver()
    for a, bs in sorted(target_edges(res).items()):
        for b, n in sorted(bs.items()):
            print(f'{a} -> {b} ({n})')
    return 0


def find_circle(edges):
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(edges.get(n, {})):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                c = visit(m)
                if c:
                    return c
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(edges):
        if n not in state:
            c = visit(n)
            if c:
                return c
    return None


def source_folders(res):
    out = set()
    for f in res.files:
        out.add(os.path.dirname(f))
    return sorted(d for d in out if d)


def is_production(path, modules):
    m = module_of(path, modules)
    return (m is not None and not is_test(path, m) and not m.per_area and not m.target.endswith('_testsupport')
            and m.target not in TEST_TARGETS)


def singleton_calls(res):
    """Production calls of a handed-in singleton's GetInstance outside the composition root, and of
    any singleton's in a target that is handed every collaborator."""
    found = []
    for f in res.files:
        if not is_production(f, res.modules) or module_of(f, res.modules).target == COMPOSITION_ROOT:
            continue
        free = module_of(f, res.modules).target in SINGLETON_FREE
        # param_handler.cpp is ParamHandler's own file.
        own = os.path.splitext(os.path.basename(f))[0].lower().replace('_', '')
        with open(os.path.join(ROOT, f), encoding='utf-8', errors='replace') as text:
            for number, line in enumerate(text, 1):
                reported = set()
                for call in HANDED_IN_CALL.finditer(line):
                    if f not in HANDED_IN[call.group(1)]:
                        reported.add(call.group(1))
                        found.append(f'{f}:{number}: asks {call.group(1)}::GetInstance(); hand it in from '
                                     f'src/app instead')
                if not free:
                    continue
                for call in ANY_INSTANCE_CALL.finditer(line.split('//', 1)[0]):
                    name = call.group(1)
                    if name not in reported and name.lower() != own:
                        found.append(f'{f}:{number}: asks {name}::GetInstance() in a module handed every '
                                     f'collaborator; hand it in from src/app instead')
    return found


def cmd_check(_args):
    res = Resolver()
    errors = []
    # Every source folder sits in a row of the map, and every folder below a row's folder is
    # named in that row (tests/ and testsupport/ go without saying).
    rows = read_map()
    for d in source_folders(res):
        m = module_of(d + '/x', res.modules)
        if m is None:
            # A folder may hold rows of single files (src/main.cpp) and nothing else.
            for f in sorted(f for f in res.files if os.path.dirname(f) == d):
                if module_of(f, res.modules) is None:
                    errors.append(f'{f}: no row of the README map holds this file or its folder')
            continue
        if is_test(d, m) or m.per_area:
            continue
        rel = os.path.relpath(d, root_of(m)) if d != root_of(m) else ''
        line = next(l for mm, l in rows if mm.folder == m.folder)
        for part in [p for p in rel.split('/') if p] if rel else []:
            if f'`{part}/`' not in line and f'`{rel}/`' not in line:
                errors.append(f'{d}/: the README map row of {m.target} does not name `{part}/`')
                break
    # Includes across modules name their module and go only where the rules let them.
    edges = defaultdict(lambda: defaultdict(int))
    for f, inc, got, hits in includes(res):
        if hits and not got:
            errors.append(f'{f}: "{inc}" could be any of {sorted(hits)}')
            continue
        if not got:
            continue
        a, b = module_of(f, res.modules), module_of(got[0], res.modules)
        if not a or not b:
            continue
        if a is not b:
            edges[node_of(f, res.modules)][node_of(got[0], res.modules)] += 1
            if not inc.startswith(b.prefix + '/'):
                errors.append(f'{f}: "{inc}" is in {b.target}: write "{res.canonical(f, got[0], got[1], inc)}"')
        elif got[1] == 'moved':
            errors.append(f'{f}: "{inc}" names a path from before the move: run scripts/module-includes.py rewrite')
    for a, bs in edges.items():
        test_node = a.endswith('_testsupport') or a.endswith(':tests')
        for b in bs:
            if a in FORBIDDEN and (FORBIDDEN[a] is None or b in FORBIDDEN[a]) and b not in ALLOWED.get(a, ()):
                errors.append(f'{a} includes {b}, which it may not')
            if a in LIBRARIES and b in PROGRAM and not test_node:
                errors.append(f'library {a} includes the program\'s {b}')
    # No header shadows another: two modules never hold a header at the same path from their
    # folders, so a line written without its module cannot pick the wrong one.
    by_path = defaultdict(set)
    for f in res.files:
        m = module_of(f, res.modules)
        if m and f.endswith(('.h', '.hpp')) and not is_test(f, m):
            by_path[os.path.relpath(f, root_of(m))].add(m.target)
    for path, targets in sorted(by_path.items()):
        if len(targets) > 1:
            errors.append(f'{path}: a header of this path in {", ".join(sorted(targets))}')
    errors += singleton_calls(res)
    circle = find_circle({a: dict(bs) for a, bs in edges.items()})
    if circle:
        errors.append('circle between targets: ' + ' -> '.join(circle))
    for e in errors:
        print(e)
    if errors:
        print(f'{len(errors)} problem(s)')
        return 1
    print('layout: every folder mapped, includes name their module, no circle')
    return 0


def main(argv):
    cmds = {'graph': cmd_graph, 'rewrite': cmd_rewrite, 'move': cmd_move, 'check': cmd_check}
    if len(argv) < 2 or argv[1] not in cmds:
        print(__doc__)
        return 2
    return cmds[argv[1]](argv[2:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))

"""The module map and include checks of scripts/module-includes.py, on a small tree of its own."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'module-includes.py')

README = textwrap.dedent('''\
    # fixture

    ## Layout

    | folder | target | label | subsystem | what |
    |---|---|---|---|---|
    | `qlink/` | `qlink` | `qlink` | 7 | the protocol: `util/` |
    | `common/ControlApiServer/src/` | `controlapi` | `controlapi` | 13 | the control API |
    | `src/venue/` | `venue` | `venue` | 14 | the venue: `VenueLogic/` |
    | `src/topichandlers/` | `topichandlers` | `topichandlers` | 15 | the topic handlers |
    | `src/venuestructure/` | `venuestructure` | `venuestructure` | 17 | structure: `GroupRelations/` |
    | `src/eq/` | `eq` | `eq` | 18 | EQ |
    | `src/actiongroups/` | `actiongroups` | `actiongroups` | 20 | action groups |
    | `src/files/` | `files` | `files` | 21, 22, 23 | file management: `SGF/` |
    | `src/venue/testsupport/` | `venue_testsupport` | — | 14 | for the venue's tests |
    | `src/app/` | `app` | `app` | 27 | start-up |

    ## Next
    ''')

CLEAN = {
    'qlink/util/digest.h': '#pragma once\n',
    'common/ControlApiServer/src/clientmanager.h': '#pragma once\n#include <string>\n',
    'common/ControlApiServer/tests/client_tests.cpp': '#include "clientmanager.h"\n',
    'src/venue/VenueLogic/venuekeys.h': '#pragma once\n#include "controlapi/clientmanager.h"\n',
    'src/topichandlers/param_handler.h': '#pragma once\n',
    'src/topichandlers/param_handler.cpp':
        '#include "param_handler.h"\n#include "venue/VenueLogic/venuekeys.h"\n#include <QString>\n',
}


class Tree:
    def __init__(self, files, moves=None):
        self.dir = tempfile.TemporaryDirectory()
        self.write('README.md', README)
        for path, text in files.items():
            self.write(path, text)
        if moves:
            self.write('scripts/module-moves.txt', moves)

    def write(self, path, text):
        full = os.path.join(self.dir.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.dir.name, path)) as f:
            return f.read()

    def run(self, *args):
        env = dict(os.environ, MALVENT_LAYOUT_ROOT=self.dir.name)
        return subprocess.run([sys.executable, SCRIPT, *args], env=env, capture_output=True, text=True)


class TreeTest(unittest.TestCase):
    def tree(self, files, moves=None):
        tree = Tree(files, moves)
        self.addCleanup(tree.dir.cleanup)
        return tree


class CheckTest(TreeTest):
    def test_a_clean_tree_passes(self):
        result = self.tree(CLEAN).run('check')
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_broken_rule_is_reported(self):
        cases = [
            ('an include across modules without the module', 'src/topichandlers/param_handler.cpp',
             '#include "VenueLogic/venuekeys.h"\n', 'write "venue/VenueLogic/venuekeys.h"'),
            ('the venue including a topic handler', 'src/venue/VenueLogic/scopes.h',
             '#include "topichandlers/param_handler.h"\n', 'venue includes topichandlers'),
            ('qlink including the program', 'qlink/util/keys.h',
             '#include "controlapi/clientmanager.h"\n', 'qlink includes controlapi'),
            ('a library including src/', 'common/ControlApiServer/src/venueuser.h',
             '#include "venue/VenueLogic/venuekeys.h"\n', "library controlapi includes the program's venue"),
            ('a folder the map leaves out', 'src/venue/Structure/structure.h', '#pragma once\n',
             'does not name `Structure/`'),
            ('a folder no row holds', 'elsewhere/thing.h', '#pragma once\n', 'no row of the README map'),
            ('a header that shadows another module\'s', 'src/venue/clientmanager.h', '#pragma once\n',
             'clientmanager.h: a header of this path in controlapi, venue'),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                tree = self.tree({**CLEAN, path: text})
                result = tree.run('check')
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stdout)

    def test_a_circle_between_targets_is_reported(self):
        tree = self.tree({**CLEAN, 'common/ControlApiServer/src/back.h': '#include "venue/VenueLogic/venuekeys.h"\n'})
        result = tree.run('check')
        self.assertEqual(result.returncode, 1)
        self.assertIn('circle between targets: ', result.stdout)


class SingletonCallTest(TreeTest):
    CALL = '#include "controlapi/controlapiserver.h"\nvoid f() { ControlApiServer::GetInstance().Stop(); }\n'
    BANDS = '#include "eq/eqbandallocationservice.h"\nvoid g() { EQBandAllocationService::GetInstance(); }\n'
    BASE = {**CLEAN, 'common/ControlApiServer/src/controlapiserver.h': '#pragma once\n',
            'src/eq/eqbandallocationservice.h': '#pragma once\n'}

    def test_a_production_call_outside_the_composition_root_is_reported(self):
        cases = [
            ('a topic handler asks the server', 'src/topichandlers/sync_handler.cpp', self.CALL,
             'src/topichandlers/sync_handler.cpp:2: asks ControlApiServer::GetInstance()'),
            ('a control API file asks its own server', 'common/ControlApiServer/src/parameters/service.cpp',
             self.CALL, 'service.cpp:2: asks ControlApiServer::GetInstance()'),
            ('the venue asks the EQ bands', 'src/venue/VenueLogic/layer.cpp', self.BANDS,
             'layer.cpp:2: asks EQBandAllocationService::GetInstance()'),
            ('spaced out', 'src/venue/VenueLogic/spaced.cpp', 'auto& s = ControlApiServer :: GetInstance ();\n',
             'spaced.cpp:1: asks ControlApiServer::GetInstance()'),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                result = self.tree({**self.BASE, path: text}).run('check')
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stdout)

    def test_the_root_the_singletons_own_files_and_tests_may_ask(self):
        files = {
            **self.BASE,
            'src/app/backendservices.cpp': self.CALL + self.BANDS,
            'common/ControlApiServer/src/controlapiserver.cpp': self.CALL,
            'src/eq/eqbandallocationservice.cpp': self.BANDS,
            'src/venue/tests/layer_tests.cpp': self.CALL,
            'src/venue/testsupport/wiring.h': self.CALL + self.BANDS,
            'common/ControlApiServer/tests/server_tests.cpp': self.CALL,
            # Another singleton's front door is not one of these.
            'common/ControlApiServer/src/other.cpp': 'void h() { ParameterService::GetInstance(); }\n',
        }
        result = self.tree(files).run('check')
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_the_file_side_asks_no_singleton_but_its_own_front_door(self):
        cases = [
            ('the design parser asks the capability library', 'src/files/SGF/sgfjsonutil.cpp',
             'bool f() { return CapabilityLibraryService::GetInstance().Ok(); }\n',
             'src/files/SGF/sgfjsonutil.cpp:1: asks CapabilityLibraryService::GetInstance() in a module handed'),
            ('a front door that gathers another class', 'src/files/SGF/sgfimportcoordinator.cpp',
             'SgfImportCoordinator& SgfImportCoordinator::GetInstance()\n'
             '{ static SgfImportCoordinator c(VenueAbstractLayer::GetInstance()); return c; }\n',
             'sgfimportcoordinator.cpp:2: asks VenueAbstractLayer::GetInstance()'),
            ('a handed-in singleton, said once', 'src/files/savesupervisor.cpp', self.CALL,
             'savesupervisor.cpp:2: asks ControlApiServer::GetInstance(); hand it in'),
            ('a topic handler asks the venue', 'src/topichandlers/structureedits.cpp',
             'int n() { return VenueAbstractLayer::GetInstance().Count(); }\n',
             'src/topichandlers/structureedits.cpp:1: asks VenueAbstractLayer::GetInstance() in a module handed'),
            ('a handler whose file is not its name asks another', 'src/topichandlers/param_handler.cpp',
             'void f() { ParameterSubscriptionEngine::GetInstance(); }\n',
             'param_handler.cpp:1: asks ParameterSubscriptionEngine::GetInstance() in a module handed'),
            ('an EQ part asks the venue', 'src/eq/eqgrouphierarchy.cpp',
             'bool h() { return VenueAbstractLayer::GetInstance().Has(); }\n',
             'src/eq/eqgrouphierarchy.cpp:1: asks VenueAbstractLayer::GetInstance() in a module handed'),
            ('an EQ service asks a peer', 'src/eq/eqcopypasteservice.cpp',
             'void s() { EQSystemCoordinator::GetInstance().SyncAllEQState(); }\n',
             'eqcopypasteservice.cpp:1: asks EQSystemCoordinator::GetInstance() in a module handed'),
            ('an action group asks the event bus', 'src/actiongroups/actiongroup.cpp',
             'void f() { InternalEventBus::GetInstance().Publish(); }\n',
             'src/actiongroups/actiongroup.cpp:1: asks InternalEventBus::GetInstance() in a module handed'),
            ('the relation builder asks the parameter service',
             'src/venuestructure/GroupRelations/grouprelationbuilder.cpp',
             'void f() { ParameterService::GetInstance().SetStringValue(); }\n',
             'grouprelationbuilder.cpp:1: asks ParameterService::GetInstance() in a module handed'),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                result = self.tree({**self.BASE, path: text}).run('check')
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stdout)
                self.assertEqual(result.stdout.count('GetInstance()'), 1, result.stdout)

    def test_the_file_sides_own_front_door_its_tests_and_comments_pass(self):
        files = {
            **self.BASE,
            'src/files/SGF/sgfimportcoordinator.cpp':
                'SgfImportCoordinator& SgfImportCoordinator::GetInstance() { return Wired::Get(); }\n'
                'void f() { SgfImportCoordinator::GetInstance().ClearSgfData(); }\n',
            'src/files/SGF/sgfjsonutil.cpp': 'int n; // was CapabilityLibraryService::GetInstance() once\n',
            'src/files/tests/sgf_tests.cpp': 'void t() { ParameterService::GetInstance(); }\n',
            # A handler's front door in a file spelt with underscores, and the handlers' tests.
            'src/topichandlers/param_handler.cpp': 'ParamHandler& ParamHandler::GetInstance() { static ParamHandler h; '
                                                   'return h; }\n',
            'src/topichandlers/tests/handler_tests.cpp': 'void w() { VenueAbstractLayer::GetInstance(); }\n',
            'src/app/application.cpp': 'void a() { CapabilityLibraryService::GetInstance(); }\n',
            # An EQ service's own front door, and the EQ tests.
            'src/eq/eqsystemcoordinator.cpp': 'EQSystemCoordinator& EQSystemCoordinator::GetInstance() '
                                              '{ return Wired::Get(); }\n',
            'src/eq/tests/eq_tests.cpp': 'void e() { GroupRegistry::GetInstance(); }\n',
            # Elsewhere only the handed-in singletons are refused.
            'common/ControlApiServer/src/other.cpp': 'void h() { ParameterService::GetInstance(); }\n',
        }
        result = self.tree(files).run('check')
        self.assertEqual(result.returncode, 0, result.stdout)


class RewriteTest(TreeTest):
    MOVES = 'src/VenueLogic/   src/venue/VenueLogic/\nsrc/handlers/   src/topichandlers/\n'

    def test_old_lines_are_rewritten_once_and_then_pass(self):
        # A file that arrived after the move, with the include lines of the old layout.
        old = '#include "handlers/param_handler.h"\n#include "VenueLogic/venuekeys.h"\n#include "clientmanager.h"\n'
        tree = self.tree({**CLEAN, 'src/topichandlers/sync_handler.cpp': old}, self.MOVES)
        self.assertEqual(tree.run('check').returncode, 1)
        self.assertEqual(tree.run('rewrite').returncode, 0)
        self.assertEqual(tree.read('src/topichandlers/sync_handler.cpp'),
                         '#include "param_handler.h"\n#include "venue/VenueLogic/venuekeys.h"\n'
                         '#include "controlapi/clientmanager.h"\n')
        again = tree.run('rewrite')
        self.assertEqual(again.stdout, '', 'a second run changes nothing')
        result = tree.run('check')
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_folder_moved_twice_is_followed_through_both_moves(self):
        moves = self.MOVES + 'src/venue/VenueLogic/EQ/   src/eq/\n'
        old = '#include "VenueLogic/EQ/eqinfo.h"\n#include "venue/VenueLogic/EQ/eqinfo.h"\n'
        tree = self.tree({**CLEAN, 'src/eq/eqinfo.h': '#pragma once\n', 'src/topichandlers/eq_handler.cpp': old}, moves)
        self.assertEqual(tree.run('rewrite').returncode, 0)
        self.assertEqual(tree.read('src/topichandlers/eq_handler.cpp'),
                         '#include "eq/eqinfo.h"\n#include "eq/eqinfo.h"\n')
        result = tree.run('check')
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_lines_within_a_module_and_system_headers_stay(self):
        tree = self.tree(CLEAN, self.MOVES)
        tree.run('rewrite')
        for path, text in CLEAN.items():
            self.assertEqual(tree.read(path), text, path)


if __name__ == '__main__':
    unittest.main()

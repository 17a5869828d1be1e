# Helpers shared by every module's CMakeLists.txt.

# Adds a module folder; one that is missing is a broken tree, not a module still to come.
function(malvent_add_module dir)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        message(FATAL_ERROR "module folder ${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
    set_property(GLOBAL APPEND PROPERTY MALVENT_MODULE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
endfunction()

# malvent_module_headers(target name root)
# A module's headers: within the module by their path from its folder (root), from other modules
# as "<name>/<path from root>". The name is a link in the build tree that only this target's
# users see, so an include across modules reaches only what the target links.
function(malvent_module_headers target name root)
    set(_dir ${PROJECT_BINARY_DIR}/module-headers/${target})
    set(_link ${_dir}/${name})
    if(IS_SYMLINK ${_link})
        file(READ_SYMLINK ${_link} _points_to)
        if(NOT _points_to STREQUAL "${root}")
            file(REMOVE ${_link})
        endif()
    endif()
    if(NOT IS_SYMLINK ${_link})
        file(MAKE_DIRECTORY ${_dir})
        file(CREATE_LINK ${root} ${_link} SYMBOLIC)
    endif()
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root} ${_dir})
    else()
        target_include_directories(${target} PUBLIC ${root} ${_dir})
    endif()
endfunction()

# Warnings for our own code only; CI turns them into errors (MALVENT_WERROR).
option(MALVENT_WERROR "Treat warnings in our own code as errors" OFF)
function(malvent_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual)
    if(MALVENT_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(MALVENT_SANITIZE)
        # The sanitizers' instrumentation makes GCC's flow analysis report uninitialised reads
        # inside the standard library (std::regex, std::function) that are not there.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(MALVENT_SANITIZE MATCHES "thread")
        # Boost.Asio's handlers use std::atomic_thread_fence, which GCC reports under
        # ThreadSanitizer wherever they are inlined into our code.
        target_compile_options(${target} PRIVATE -Wno-tsan)
    endif()
endfunction()

# qlink comes in two forms built from the same objects: the shared library the program links, and
# the static one that its own tests and the device simulator link (the simulator uses the node side,
# which the shared library does not export). A process holds one copy of the library, its
# registrations and singletons: the model client links the form its consumer asks for
# (MALVENT_QLINK_STATIC on the executable), and a target whose links still hold both forms fails
# the configure (the QLINK_FORM of each form must agree).
function(malvent_qlink_form target form)
    set_target_properties(${target} PROPERTIES INTERFACE_QLINK_FORM ${form} COMPATIBLE_INTERFACE_STRING QLINK_FORM)
endfunction()

# The qlink that the model client brings: the static form for a target that asked for it.
set(MALVENT_QLINK_OF_CONSUMER "$<IF:$<BOOL:$<TARGET_PROPERTY:MALVENT_QLINK_STATIC>>,qlink_static,qlink>")

# A target that links the static qlink (directly or through the simulator) takes the model
# client's qlink in the same form.
function(malvent_use_static_qlink target)
    set_target_properties(${target} PROPERTIES MALVENT_QLINK_STATIC ON)
endfunction()

function(_malvent_qlink_form_of_libs target)
    if("devicesim_lib" IN_LIST ARGN OR "qlink_static" IN_LIST ARGN)
        malvent_use_static_qlink(${target})
    endif()
endfunction()

# malvent_add_tests(NAME name LABEL label [STARTS_PROGRAMS [ONE_PROCESS [ENTRIES name=filter ...]]
#                   [PROCESSORS n]] [REPEAT] [TIMEOUT seconds] SOURCES ... LIBS ...)
# One GoogleTest executable per module, discovered by CTest and labelled with its module.
# TIMEOUT: for tests that take longer than the runner's default by design.
# STARTS_PROGRAMS: its tests start other programs (a browser, the program itself); they carry a
# mark that those inherit, and the check that ends the fixture "test_children" fails when a
# marked process outlives the tests (see tests/integration/leftover_children.sh). Each such test
# counts as two processors, so a parallel run never starts more browsers and programs at once
# than the machine can serve; PROCESSORS n counts each as n instead, for tests whose several
# programs all work at once (simulator processes driven together). ONE_PROCESS: the executable is
# one test, all its cases in one process, so that what a suite starts once serves all its cases.
# ENTRIES: instead, one test "<name>.<entry>" per item, each a process running the cases its
# GoogleTest filter selects, so that a file's cases spread over the machine in groups that share
# what their suite starts.
function(malvent_add_tests)
    cmake_parse_arguments(T "STARTS_PROGRAMS;ONE_PROCESS;REPEAT" "NAME;LABEL;TIMEOUT;PROCESSORS" "SOURCES;LIBS;ENTRIES"
        ${ARGN})
    if(NOT T_PROCESSORS)
        set(T_PROCESSORS 2)
    endif()
    set(_timeout "")
    if(T_TIMEOUT)
        set(_timeout TIMEOUT ${T_TIMEOUT})
    endif()
    # REPEAT: each case runs twice in its process, as cases over process-wide services (a parameter
    # source registered for good, a singleton's tables) must pass when their fixture ran before.
    set(_repeat "")
    if(T_REPEAT)
        set(_repeat EXTRA_ARGS --gtest_repeat=2)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    malvent_warnings(${T_NAME})
    _malvent_qlink_form_of_libs(${T_NAME} ${T_LIBS})
    if(T_ONE_PROCESS AND T_ENTRIES)
        # Each entry's cases in one process: they share what their suite starts once (a program
        # with its simulated loudspeakers, a browser). A filter that selects no case fails the
        # entry, so a renamed case cannot fall out of the run unseen.
        foreach(_entry IN LISTS T_ENTRIES)
            string(FIND "${_entry}" "=" _at)
            if(_at LESS 1)
                message(FATAL_ERROR "${T_NAME}: an entry is name=filter, not \"${_entry}\"")
            endif()
            string(SUBSTRING "${_entry}" 0 ${_at} _entry_name)
            math(EXPR _at "${_at} + 1")
            string(SUBSTRING "${_entry}" ${_at} -1 _filter)
            list(APPEND _filters "${_filter}")
            add_test(NAME ${T_NAME}.${_entry_name} COMMAND ${T_NAME} --gtest_filter=${_filter})
            set_tests_properties(${T_NAME}.${_entry_name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 1200
                ENVIRONMENT "MALVENT_TEST_CHILDREN=${PROJECT_BINARY_DIR}" FIXTURES_REQUIRED test_children
                PROCESSORS ${T_PROCESSORS} FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
        endforeach()
        # Every case is in an entry: the cases no entry selects are listed, and there must be none.
        list(JOIN _filters ":" _all)
        add_test(NAME ${T_NAME}.EveryCaseIsInAnEntry
            COMMAND bash -c [=[listed=$("$0" --gtest_list_tests "--gtest_filter=-$1") || exit 1
                              left=$(printf '%s\n' "$listed" | grep '^  ') || true
                              [ -z "$left" ] || { echo "cases in no entry:"; echo "$left"; exit 1; }]=]
                    $<TARGET_FILE:${T_NAME}> ${_all})
        set_tests_properties(${T_NAME}.EveryCaseIsInAnEntry PROPERTIES LABELS ${T_LABEL})
    elseif(T_ONE_PROCESS)
        # Every case in one process, as one test: the cases share what their suite starts once (a
        # program with its simulated loudspeakers, a browser). The whole file has the time its
        # cases would have had one by one under a sanitizer.
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT 1200
            ENVIRONMENT "MALVENT_TEST_CHILDREN=${PROJECT_BINARY_DIR}" FIXTURES_REQUIRED test_children
            PROCESSORS ${T_PROCESSORS})
    elseif(T_STARTS_PROGRAMS)
        gtest_discover_tests(${T_NAME}
            PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "MALVENT_TEST_CHILDREN=${PROJECT_BINARY_DIR}"
                       FIXTURES_REQUIRED test_children PROCESSORS ${T_PROCESSORS} ${_timeout}
            DISCOVERY_TIMEOUT 60)
    else()
        gtest_discover_tests(${T_NAME} ${_repeat}
            PROPERTIES LABELS ${T_LABEL} ${_timeout}
            DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# malvent_add_bench(NAME name SOURCES ... LIBS ...)
function(malvent_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    # The benchmarks share the tests' header-only helpers (certificates made at run time).
    target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
    malvent_warnings(${B_NAME})
    _malvent_qlink_form_of_libs(${B_NAME} ${B_LIBS})
endfunction()

# Helpers shared by every module's CMakeLists.txt.

# Adds a module folder when it has a CMakeLists.txt, so modules can arrive one at a time.
function(malvent_add_module dir)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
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

# malvent_add_tests(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest executable per module, discovered by CTest and labelled with its module.
function(malvent_add_tests)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    malvent_warnings(${T_NAME})
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS ${T_LABEL}
        DISCOVERY_TIMEOUT 60)
endfunction()

# malvent_add_bench(NAME name SOURCES ... LIBS ...)
function(malvent_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    malvent_warnings(${B_NAME})
endfunction()

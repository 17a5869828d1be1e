# What `cmake --install <build> --prefix P` puts under P, a tree that runs from there: the program
# and its tools in bin/ (finding the library in ../lib), the shared qlink with its soname, the
# headers, CMake package and pkg-config file a user of the library builds against, the desktop
# entry with the project MIME type, the icon, and the definition files the simulator builds its
# loudspeakers from.
include(CMakePackageConfigHelpers)

set(_malvent_executables malvent malvent-crash-symbolizer devicesim script-run modelconsole)
foreach(_executable IN LISTS _malvent_executables)
    set_target_properties(${_executable} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endforeach()
install(TARGETS ${_malvent_executables} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qlink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers: what the library exports and what that includes (cmake/InstallQlinkHeaders.cmake).
install(CODE "
    set(QLINK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/qlink\")
    set(QLINK_HEADER_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/qlink\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallQlinkHeaders.cmake\")
")

# find_package(qlink) and pkg-config; both find the tree relative to themselves.
set(QLINK_FILE_NAME libqlink.so.${PROJECT_VERSION})
set(QLINK_SONAME libqlink.so.${PROJECT_VERSION_MAJOR})
set(_qlink_package ${PROJECT_BINARY_DIR}/generated/qlink-package)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlinkConfig.cmake.in ${_qlink_package}/qlinkConfig.cmake @ONLY)
write_basic_package_version_file(${_qlink_package}/qlinkConfigVersion.cmake VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${_qlink_package}/qlinkConfig.cmake ${_qlink_package}/qlinkConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qlink)
file(RELATIVE_PATH QLINK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QLINK_PC_TO_PREFIX "${QLINK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlink.pc.in ${_qlink_package}/qlink.pc @ONLY)
install(FILES ${_qlink_package}/qlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The desktop: the entry, the MIME type of project files, the icon drawn from the program's logo.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/malvent.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/malvent-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME malvent.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/malvent/malvent-assets/assets/images/malvent-logo-only.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME malvent.svg)

# The simulator's loudspeakers and the reference for a user's own programs.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/DefinitionFiles DESTINATION ${CMAKE_INSTALL_DATADIR}/malvent
    PATTERN README.md EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/docs/control-api.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

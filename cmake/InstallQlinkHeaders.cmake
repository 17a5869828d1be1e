# Run at install time (install(CODE)): copies the headers a user of qlink needs into
# include/qlink/: those that declare what the library exports (QLINK_API) and every qlink header
# they include, each with its includes of other qlink headers written "qlink/<path>", so that they
# work from the installed tree with the include folder alone.
#   QLINK_SOURCE_DIR   the library's folder in the source tree
#   QLINK_HEADER_DIR   where the headers go (include/qlink under the install prefix)

# The install script sets no policies of its own; IN_LIST needs this one, kept to this file.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

file(GLOB_RECURSE _headers RELATIVE ${QLINK_SOURCE_DIR} ${QLINK_SOURCE_DIR}/*.h)
list(FILTER _headers EXCLUDE REGEX "^(tests|testsupport)/")

set(_queue "")
foreach(_header IN LISTS _headers)
    file(STRINGS ${QLINK_SOURCE_DIR}/${_header} _exports REGEX "QLINK_API")
    if(_exports)
        list(APPEND _queue ${_header})
    endif()
endforeach()

set(_done "")
while(_queue)
    list(POP_FRONT _queue _header)
    if(_header IN_LIST _done)
        continue()
    endif()
    list(APPEND _done ${_header})
    file(READ ${QLINK_SOURCE_DIR}/${_header} _text)
    get_filename_component(_folder ${_header} DIRECTORY)
    string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" _includes "${_text}")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" _named "${_line}")
        # As the compiler finds it: beside the header first, then from the library's folder.
        set(_found "")
        if(_folder AND EXISTS ${QLINK_SOURCE_DIR}/${_folder}/${_named})
            file(RELATIVE_PATH _found ${QLINK_SOURCE_DIR} ${QLINK_SOURCE_DIR}/${_folder}/${_named})
        elseif(EXISTS ${QLINK_SOURCE_DIR}/${_named})
            set(_found ${_named})
        endif()
        if(NOT _found)
            message(FATAL_ERROR "qlink header ${_header} includes \"${_named}\", which is not in the library")
        endif()
        list(APPEND _queue ${_found})
        string(REPLACE "${_line}" "#include \"qlink/${_found}\"" _text "${_text}")
    endforeach()
    message(STATUS "Installing: ${QLINK_HEADER_DIR}/${_header}")
    file(WRITE ${QLINK_HEADER_DIR}/${_header} "${_text}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${QLINK_HEADER_DIR}/${_header})
endwhile()

cmake_policy(POP)

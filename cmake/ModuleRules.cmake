# Rules between the tree's modules, checked on the link graph once every target exists. A module
# reaches another's headers only through a link (malvent_module_headers), so a link the rules
# forbid is an include they forbid; a broken rule fails the configure.
#   - the libraries link nothing of the program's modules (src/);
#   - qlink links none of the tree's own targets but the log file sink (logfiles, standard library
#     only, linked into it);
#   - the venue links no topic handler, file management or start-up, and its own modules point one
#     way: venue below actiongroups below venuestructure below eq;
#   - no circle between targets.

set(MALVENT_LIBRARY_TARGETS logfiles tavrin_logging ticpp veyra qlink qlink_static qlink_objects qlink_usage devicelogstore
    modelcontract modelclient controlapi script gateway gateway_bridge httpserver)
set(MALVENT_PROGRAM_TARGETS utils venue actiongroups venuestructure eq topichandlers files cloudupdate app desktop)

# The targets a target links directly (generator expressions name both choices).
function(_malvent_direct_links target out)
    set(_all "")
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(_type ${target} TYPE)
        if(_type STREQUAL "INTERFACE_LIBRARY" AND _property STREQUAL "LINK_LIBRARIES")
            continue()
        endif()
        get_target_property(_links ${target} ${_property})
        if(_links)
            string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" _words "${_links}")
            list(APPEND _all ${_words})
        endif()
    endforeach()
    set(_targets "")
    foreach(_word IN LISTS _all)
        if(TARGET ${_word} AND NOT _word MATCHES "::")
            list(APPEND _targets ${_word})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES _targets)
    set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Depth-first over the links; fails on a circle. Sets MALVENT_REACH_<target> (everything below).
function(_malvent_reach target path)
    get_property(_done GLOBAL PROPERTY MALVENT_REACH_DONE_${target} SET)
    if(_done)
        return()
    endif()
    if(target IN_LIST path)
        list(APPEND path ${target})
        list(JOIN path " -> " _circle)
        message(FATAL_ERROR "module rules: a circle between targets: ${_circle}")
    endif()
    list(APPEND path ${target})
    _malvent_direct_links(${target} _links)
    set(_reach ${_links})
    foreach(_link IN LISTS _links)
        _malvent_reach(${_link} "${path}")
        get_property(_below GLOBAL PROPERTY MALVENT_REACH_${_link})
        list(APPEND _reach ${_below})
    endforeach()
    list(REMOVE_DUPLICATES _reach)
    set_property(GLOBAL PROPERTY MALVENT_REACH_${target} ${_reach})
    set_property(GLOBAL PROPERTY MALVENT_REACH_DONE_${target} TRUE)
endfunction()

function(_malvent_forbid target)
    if(NOT TARGET ${target})
        return()
    endif()
    _malvent_reach(${target} "")
    get_property(_reach GLOBAL PROPERTY MALVENT_REACH_${target})
    foreach(_forbidden IN LISTS ARGN)
        if(_forbidden IN_LIST _reach)
            message(FATAL_ERROR "module rules: ${target} may not use ${_forbidden}, and links it")
        endif()
    endforeach()
endfunction()

# Checks every target of the tree's modules (and the modules named by MALVENT_EXTRA_RULE_TARGETS).
function(malvent_check_module_rules)
    foreach(_library IN LISTS MALVENT_LIBRARY_TARGETS)
        _malvent_forbid(${_library} ${MALVENT_PROGRAM_TARGETS})
    endforeach()
    set(_ours ${MALVENT_LIBRARY_TARGETS} ${MALVENT_PROGRAM_TARGETS})
    list(REMOVE_ITEM _ours qlink qlink_static qlink_objects qlink_usage logfiles)
    foreach(_qlink qlink qlink_static qlink_objects)
        _malvent_forbid(${_qlink} ${_ours})
    endforeach()
    _malvent_forbid(venue actiongroups venuestructure eq topichandlers files cloudupdate app desktop)
    _malvent_forbid(actiongroups venuestructure eq topichandlers files cloudupdate app desktop)
    _malvent_forbid(venuestructure eq topichandlers files cloudupdate app desktop)
    _malvent_forbid(eq topichandlers files cloudupdate app desktop)
    # Circles anywhere among the tree's targets, tests and tools included.
    get_property(_dirs GLOBAL PROPERTY MALVENT_MODULE_DIRS)
    foreach(_dir IN LISTS _dirs)
        get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(_target IN LISTS _targets)
            _malvent_reach(${_target} "")
        endforeach()
    endforeach()
endfunction()

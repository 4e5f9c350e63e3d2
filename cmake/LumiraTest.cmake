# lumira_add_test(<name> SOURCES <files...> LIBS <targets...>
#                 [TIMEOUT <seconds>] [SPLIT FUNCTIONS|ROWS])
# Builds one QtTest executable and registers it with CTest. Every test runs
# headless and with HOME / XDG folders inside its own build folder, so that
# nothing touches the developer's home. The update server is 127.0.0.1 (a
# port where nothing listens), so that no program under test reaches out.
# Its QTRY_ macros wait for events, not in steps of 10 ms (see
# tests/support/eventwaits.h).
#
# SPLIT registers one CTest entry per test function (FUNCTIONS) or per data
# row (ROWS) instead of one for the whole program, named <name>.<function> or
# <name>.<function>:<row> (blanks as "_"), so that ctest -j runs a long program's parts side
# by side. The entries are listed after each build by asking the program
# itself (-functions / -datatags); each has a home folder of its own. TIMEOUT
# is then the time of one entry.
set(LUMIRA_TEST_SPLIT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LumiraTestSplit.cmake)

# The environment of a test whose home folder is home.
function(lumira_test_environment home out)
    set(${out} "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp;LC_ALL=C.UTF-8;FRLUMIRA_UPDATE_SERVER=http://127.0.0.1:9" PARENT_SCOPE)
endfunction()

function(lumira_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT;SPLIT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # A test takes the build folder's fixed build stamp, so that the new
    # stamp of each build relinks no test; a test of the stamp itself names
    # buildstamp in its LIBS.
    if(NOT buildstamp IN_LIST T_LIBS)
        list(APPEND T_LIBS buildstamp_fixed)
    endif()
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Every source sees the event-driven waits (support/eventwaits.h says why).
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/eventwaits.h)
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(T_SPLIT)
        if(NOT T_SPLIT MATCHES "^(FUNCTIONS|ROWS)$")
            message(FATAL_ERROR "lumira_add_test(${name}): SPLIT is FUNCTIONS or ROWS, not ${T_SPLIT}")
        endif()
        # The entries are written by the build, read by ctest.
        set(entries ${CMAKE_CURRENT_BINARY_DIR}/${name}.entries.cmake)
        set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}.include.cmake)
        lumira_test_environment("@HOME@" environment)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND}
                -D "TEST_NAME=${name}"
                -D "EXECUTABLE=$<TARGET_FILE:${name}>"
                -D "SPLIT=${T_SPLIT}"
                -D "HOME_ROOT=${home}"
                -D "TIMEOUT=${T_TIMEOUT}"
                -D "ENVIRONMENT=${environment}"
                -D "OUTPUT=${entries}"
                -P ${LUMIRA_TEST_SPLIT_SCRIPT}
            COMMENT "Listing the test entries of ${name}"
            VERBATIM)
        file(WRITE ${include}
            "if(EXISTS \"${entries}\")\n"
            "    include(\"${entries}\")\n"
            "else()\n"
            "    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
    lumira_test_environment(${home} environment)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${environment}")
    file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/run ${home}/tmp)
    file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# Run after a split test program is built (see LumiraTest.cmake): asks the
# program for its test functions or data rows and writes one CTest entry for
# each into OUTPUT, every entry with a home folder of its own under HOME_ROOT.
#
#   TEST_NAME, EXECUTABLE, SPLIT (FUNCTIONS or ROWS), HOME_ROOT, TIMEOUT,
#   ENVIRONMENT (with @HOME@ where the entry's home folder goes), OUTPUT

if(SPLIT STREQUAL "ROWS")
    set(ask -datatags)
else()
    set(ask -functions)
endif()
# Listed headless, in a home folder of its own; leaks at the exit of a mere
# listing are no test's business.
set(listing_home "${HOME_ROOT}/listing")
file(MAKE_DIRECTORY ${listing_home}/config ${listing_home}/data ${listing_home}/cache ${listing_home}/tmp)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} "${listing_home}")
set(ENV{XDG_CONFIG_HOME} "${listing_home}/config")
set(ENV{XDG_DATA_HOME} "${listing_home}/data")
set(ENV{XDG_CACHE_HOME} "${listing_home}/cache")
set(ENV{TMPDIR} "${listing_home}/tmp")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${EXECUTABLE} ${ask}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TEST_NAME} ${ask} failed (${status}): ${errors}")
endif()

# One entry a line: "name()" for a function; "Class function [row]" for a row.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries)
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    if(SPLIT STREQUAL "ROWS")
        if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
            message(FATAL_ERROR "${TEST_NAME}: unexpected data tag line: ${line}")
        endif()
        set(function "${CMAKE_MATCH_1}")
        set(row "${CMAKE_MATCH_3}")
        if(row STREQUAL "")
            list(APPEND entries "${function}")
        else()
            list(APPEND entries "${function}:${row}")
        endif()
    else()
        string(REGEX REPLACE "\\(\\)$" "" function "${line}")
        list(APPEND entries "${function}")
    endif()
endforeach()
list(REMOVE_DUPLICATES entries)
if(NOT entries)
    message(FATAL_ERROR "${TEST_NAME}: no test functions listed")
endif()

# A CMake string literal of a text.
function(quoted text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(content "# Written by the build of ${TEST_NAME}; do not edit.\n")
set(number 0)
foreach(entry IN LISTS entries)
    math(EXPR number "${number} + 1")
    # Folder names stay short and plain; the entry's number keeps them apart.
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" folder "${entry}")
    string(SUBSTRING "${folder}" 0 40 folder)
    set(home "${HOME_ROOT}/${number}_${folder}")
    file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/run ${home}/tmp)
    file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    string(REPLACE "@HOME@" "${home}" environment "${ENVIRONMENT}")
    # CTest keeps its record of test times one name and number a line:
    # names hold no blanks.
    string(REGEX REPLACE "[ \t]+" "_" plain "${entry}")
    quoted("${TEST_NAME}.${plain}" name)
    quoted("${entry}" argument)
    quoted("${environment}" environment)
    quoted("${EXECUTABLE}" executable)
    string(APPEND content
        "add_test(${name} ${executable} ${argument})\n"
        "set_tests_properties(${name} PROPERTIES TIMEOUT ${TIMEOUT} ENVIRONMENT ${environment})\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${content}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

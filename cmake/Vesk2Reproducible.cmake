# What makes the Windows program and its packages the same bytes when one commit is
# built twice, in other folders and at other times (included by Vesk2Windows.cmake,
# before the packaging). README, "Rebuilding a release", says how to compare.
#
# Every date the program and the packages carry is SOURCE_DATE_EPOCH: taken from the
# environment at configure time when set there, else the time of the commit built, else
# (a source tarball without git) 1672531200, 2023-01-01 00:00:00 UTC.

set (VESK2_FALLBACK_SOURCE_DATE_EPOCH 1672531200)

if (DEFINED ENV{SOURCE_DATE_EPOCH})
    set (VESK2_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set (vesk2_epoch_origin "the environment")
else()
    find_package (Git QUIET)
    set (vesk2_git_result 1)
    if (GIT_EXECUTABLE)
        execute_process (
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE VESK2_SOURCE_DATE_EPOCH
            RESULT_VARIABLE vesk2_git_result
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # A new commit or checkout changes the epoch: the reflog makes the build configure again.
        execute_process (
            COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE vesk2_reflog
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if (vesk2_reflog AND EXISTS ${vesk2_reflog})
            set_property (DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vesk2_reflog})
        endif()
    endif()
    if (vesk2_git_result EQUAL 0 AND VESK2_SOURCE_DATE_EPOCH)
        set (vesk2_epoch_origin "the commit")
    else()
        set (VESK2_SOURCE_DATE_EPOCH ${VESK2_FALLBACK_SOURCE_DATE_EPOCH})
        set (vesk2_epoch_origin "no git history: the fixed fallback")
    endif()
endif()

if (NOT VESK2_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message (FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not '${VESK2_SOURCE_DATE_EPOCH}'")
endif()
message (STATUS "SOURCE_DATE_EPOCH ${VESK2_SOURCE_DATE_EPOCH}, from ${vesk2_epoch_origin}")

# Our sources and generated files are named relative to their tree wherever a name
# reaches the program (__FILE__); JUCE's sources lie outside both trees, the same path
# on every build machine.
target_compile_options (vesk2_core PUBLIC
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# The load-configuration directory, the header's time stamp and checksum
# (cmake/pe-post-link.py, with Debian's python3-pefile).
find_package (Python3 REQUIRED COMPONENTS Interpreter)
execute_process (COMMAND ${Python3_EXECUTABLE} -c "import pefile"
                 RESULT_VARIABLE vesk2_pefile_missing OUTPUT_QUIET ERROR_QUIET)
if (vesk2_pefile_missing)
    message (FATAL_ERROR "${Python3_EXECUTABLE} lacks pefile: install python3-pefile (scripts/install-deps.sh)")
endif()

# Make does not see a changed command, so what takes the epoch depends on this file,
# which changes with it: a new epoch alone links the program again.
set (vesk2_epoch_file ${CMAKE_BINARY_DIR}/source-date-epoch.txt)
file (CONFIGURE OUTPUT ${vesk2_epoch_file} CONTENT "${VESK2_SOURCE_DATE_EPOCH}\n")
set_property (TARGET Vesk2ControlPanel APPEND PROPERTY LINK_DEPENDS ${vesk2_epoch_file})

# JUCE's Time::getCompilationDate is made of __DATE__ and __TIME__ (juce_core), which GCC
# takes from SOURCE_DATE_EPOCH in its environment instead of the clock.
set_property (TARGET vesk2_juce PROPERTY CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VESK2_SOURCE_DATE_EPOCH})
set_property (SOURCE ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp APPEND PROPERTY OBJECT_DEPENDS ${vesk2_epoch_file})
add_custom_command (TARGET Vesk2ControlPanel POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pe-post-link.py
            $<TARGET_FILE:Vesk2ControlPanel> ${CMAKE_NM} ${VESK2_SOURCE_DATE_EPOCH}
    VERBATIM)

# The strip that CPACK_STRIP_FILES adds to the install stamps the program with the time
# it runs, unless SOURCE_DATE_EPOCH is set: set first thing in the install script, it
# also reaches everything cpack runs after the install (makensis among them).
install (CODE "set (ENV{SOURCE_DATE_EPOCH} ${VESK2_SOURCE_DATE_EPOCH})")

# Read by cmake/Vesk2CPackReproducible.cmake once cpack has staged a package's files.
set (CPACK_VESK2_SOURCE_DATE_EPOCH ${VESK2_SOURCE_DATE_EPOCH})
list (APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/Vesk2CPackReproducible.cmake)

# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, cmake/Vesk2Reproducible.cmake) for each package,
# once its files are staged and before the package is made from them.
#
# The packages keep the times of the files they hold, and a staged file has the time of
# its checkout, its link or its strip: every staged file and folder takes
# SOURCE_DATE_EPOCH instead. The variable stays exported for what makes the package
# (makensis, or a generator's own tools).

set (ENV{SOURCE_DATE_EPOCH} ${CPACK_VESK2_SOURCE_DATE_EPOCH})
# The zip's own file times are local times: the builder's time zone would show in them.
set (ENV{TZ} UTC0)

if (NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    message (FATAL_ERROR "cpack staged no files in '${CPACK_TEMPORARY_INSTALL_DIRECTORY}'")
endif()

file (GLOB_RECURSE vesk2_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process (COMMAND touch -h -d @${CPACK_VESK2_SOURCE_DATE_EPOCH} "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${vesk2_staged}
                 RESULT_VARIABLE vesk2_touched)
if (NOT vesk2_touched EQUAL 0)
    message (FATAL_ERROR "Could not set the staged files' times to SOURCE_DATE_EPOCH")
endif()

# Run by CPack's External generator (cmake/Vesk2Msi.cmake) with the program and the
# licence staged in CPACK_TEMPORARY_DIRECTORY, as the install rules put them into every
# package (stripped, and signed when a certificate is given). Builds
# <CPACK_PACKAGE_FILE_NAME>.msi from Vesk2ControlPanel.wxs.in and signs it.
#
# One commit gives one package, byte for byte: every GUID is fixed or derived from what
# the package holds, and wixl and msibuild run at the build's SOURCE_DATE_EPOCH (set at
# configure time, else the commit's time), so the summary's times and the cabinet's
# file dates are the same.

set (staged "${CPACK_TEMPORARY_DIRECTORY}")
set (version "${CPACK_PACKAGE_VERSION}")
list (GET CPACK_VESK2_MSI_TOOLS 0 wixl)
list (GET CPACK_VESK2_MSI_TOOLS 1 msibuild)
list (GET CPACK_VESK2_MSI_TOOLS 2 faketime)

# The package lists its files one by one: a file another install rule adds must be
# added to it too, or the packages would differ.
file (GLOB_RECURSE shipped RELATIVE "${staged}" "${staged}/*")
list (SORT shipped)
set (expected "${CPACK_VESK2_MSI_PROGRAM};LICENSE")
list (SORT expected)
if (NOT shipped STREQUAL expected)
    message (FATAL_ERROR "The MSI holds ${expected}, but the packages hold ${shipped}: "
                         "update cmake/msi/Vesk2ControlPanel.wxs.in")
endif()
if (NOT EXISTS "${CPACK_VESK2_MSI_CUSTOM_ACTIONS}")
    message (FATAL_ERROR "${CPACK_VESK2_MSI_CUSTOM_ACTIONS} is missing: build the project before cpack")
endif()

# The build's SOURCE_DATE_EPOCH (cmake/Vesk2Reproducible.cmake), as for the other packages.
set (epoch "${CPACK_VESK2_SOURCE_DATE_EPOCH}")
if (NOT epoch MATCHES "^[0-9]+$")
    message (FATAL_ERROR "No SOURCE_DATE_EPOCH to stamp the MSI with")
endif()
string (TIMESTAMP stamp "%Y-%m-%d %H:%M:%S" UTC)

# Each version is a product of its own, which the next one replaces. The package code
# names these very bytes: a package with anything else in it gets another.
set (namespace "${CPACK_VESK2_MSI_UPGRADE_CODE}")
string (UUID product_code NAMESPACE "${namespace}" NAME "product ${version}" TYPE SHA1 UPPER)
set (contents "${version} ${epoch}")
foreach (file IN LISTS shipped)
    file (SHA256 "${staged}/${file}" digest)
    string (APPEND contents " ${file}=${digest}")
endforeach()
file (SHA256 "${CPACK_VESK2_MSI_CUSTOM_ACTIONS}" digest)
string (APPEND contents " custom-action=${digest}")
string (UUID package_code NAMESPACE "${namespace}" NAME "package ${contents}" TYPE SHA1 UPPER)

# wixl takes sources by relative paths only: all in one folder, which it runs in. The
# cabinet keeps each file's date.
set (sources "${CPACK_TOPLEVEL_DIRECTORY}/msi-sources")
file (REMOVE_RECURSE "${sources}")
file (COPY "${staged}/" "${CPACK_VESK2_MSI_ICON}" "${CPACK_VESK2_MSI_CUSTOM_ACTIONS}" DESTINATION "${sources}")
execute_process (COMMAND touch -d "@${epoch}" ${shipped} WORKING_DIRECTORY "${sources}" COMMAND_ERROR_IS_FATAL ANY)

set (VESK2_MSI_NAME "${CPACK_NSIS_PACKAGE_NAME}")
set (VESK2_MSI_PRODUCT_CODE "${product_code}")
set (VESK2_MSI_UPGRADE_CODE "${CPACK_VESK2_MSI_UPGRADE_CODE}")
set (VESK2_MSI_PROGRAM "${CPACK_VESK2_MSI_PROGRAM}")
set (VESK2_MSI_REGISTRY_KEY "Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
configure_file ("${CPACK_VESK2_MSI_TEMPLATE}" "${sources}/${CPACK_PACKAGE_FILE_NAME}.wxs" @ONLY)

set (msi "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
file (REMOVE "${msi}")
# wixl ignores Package/@Platform: -a x64 makes the package a 64-bit one. The summary's
# revision number is the package code, which wixl makes up: msibuild sets ours.
# faketime's clock stands still at the stamp (-f): a run slowed past a second by a busy
# machine would otherwise write a later time into the summary. A clock that cpack
# itself runs under (libfaketime's) is left out: the stamp alone counts.
set (at_epoch ${CMAKE_COMMAND} -E env --unset=LD_PRELOAD --unset=FAKETIME --unset=FAKETIME_SHARED TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1
              "${faketime}" -f "${stamp}")
execute_process (COMMAND ${at_epoch} "${wixl}" -a x64 -o "${msi}" "${CPACK_PACKAGE_FILE_NAME}.wxs"
                 WORKING_DIRECTORY "${sources}" RESULT_VARIABLE built ERROR_VARIABLE wixl_errors)
if (NOT built EQUAL 0)
    message (FATAL_ERROR "wixl failed (${built}): ${wixl_errors}")
elseif (NOT wixl_errors STREQUAL "")
    # An element or attribute wixl does not know is left out of the package with a warning.
    message (FATAL_ERROR "wixl: ${wixl_errors}")
endif()
execute_process (COMMAND ${at_epoch} "${msibuild}" "${msi}" -s "${VESK2_MSI_NAME} ${version}" "${CPACK_PACKAGE_VENDOR}"
                         "x64;1033" "{${package_code}}"
                 RESULT_VARIABLE stamped)
if (NOT stamped EQUAL 0)
    message (FATAL_ERROR "msibuild could not set the MSI's package code (${stamped})")
endif()

execute_process (COMMAND bash "${CPACK_VESK2_SIGN_SCRIPT}" "${msi}" RESULT_VARIABLE signed)
if (NOT signed EQUAL 0)
    message (FATAL_ERROR "Signing ${msi} failed")
endif()

set (CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")

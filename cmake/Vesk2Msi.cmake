# The Windows Installer package beside the NSIS installer and the zip, for deployments
# that take only .msi files (Group Policy). Included by cmake/Vesk2Packaging.cmake
# before CPack: CPack's External generator stages the program and the licence as for
# the other packages (stripped and signed by the install rules), and
# cmake/msi/Vesk2MsiPackage.cmake builds Vesk2ControlPanel-<version>-win64.msi from them
# with wixl (msitools) and signs it. cpack also writes its description of the staged
# files, <package>.json, beside the packages.
#
# The upgrade code is the product's for good: every version carries it, and the NSIS
# installer looks for it to refuse where the MSI has installed the panel.
set (VESK2_MSI_UPGRADE_CODE "6F1D2C84-93B5-4E0A-A7C2-58D41B9E3F06")

find_program (VESK2_WIXL wixl)
find_program (VESK2_MSIBUILD msibuild)
# wixl stamps the package with the time it runs.
find_program (VESK2_FAKETIME faketime)
if (NOT VESK2_WIXL OR NOT VESK2_MSIBUILD OR NOT VESK2_FAKETIME)
    message (WARNING "No MSI package: wixl, msibuild (msitools) or faketime is missing (scripts/install-deps.sh)")
    return()
endif()

# The package's custom actions (one ends the running panels); they ship inside the
# package only.
add_library (vesk2-msi-custom-actions SHARED ${PROJECT_SOURCE_DIR}/cmake/msi/Vesk2CustomActions.cpp)
set_target_properties (vesk2-msi-custom-actions PROPERTIES
    PREFIX "" OUTPUT_NAME Vesk2CustomActions RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/msi)
target_compile_definitions (vesk2-msi-custom-actions PRIVATE
    "VESK2_APPLICATION_NAME=L\"${CPACK_NSIS_PACKAGE_NAME}\""
    "VESK2_PROGRAM_FILE_NAME=L\"$<TARGET_FILE_NAME:Vesk2ControlPanel>\"")
# msiexec loads it into a process of its own, where no MinGW runtime DLL is found. No
# link time in its header and export directory, so two builds of one commit agree.
target_link_options (vesk2-msi-custom-actions PRIVATE -static -s -Wl,--no-insert-timestamp)
target_link_libraries (vesk2-msi-custom-actions PRIVATE msi rstrtmgr psapi shell32)
vesk2_set_warnings (vesk2-msi-custom-actions)

list (APPEND CPACK_GENERATOR External)
set (CPACK_EXTERNAL_ENABLE_STAGING ON)
set (CPACK_EXTERNAL_REQUESTED_VERSIONS "1.0")
set (CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/msi/Vesk2MsiPackage.cmake)
# Read by that script (CPack passes on only CPACK_ variables).
set (CPACK_VESK2_MSI_UPGRADE_CODE ${VESK2_MSI_UPGRADE_CODE})
set (CPACK_VESK2_MSI_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/msi/Vesk2ControlPanel.wxs.in)
set (CPACK_VESK2_MSI_CUSTOM_ACTIONS ${CMAKE_BINARY_DIR}/msi/Vesk2CustomActions.dll)
set (CPACK_VESK2_MSI_ICON ${PROJECT_SOURCE_DIR}/resources/Vesk2ControlPanel.ico)
set (CPACK_VESK2_MSI_PROGRAM Vesk2ControlPanel.exe)
set (CPACK_VESK2_MSI_TOOLS ${VESK2_WIXL} ${VESK2_MSIBUILD} ${VESK2_FAKETIME})
set (CPACK_VESK2_SIGN_SCRIPT ${VESK2_SIGN_SCRIPT})

string (APPEND CPACK_NSIS_DEFINES "\n!define VESK2_MSI_UPGRADE_CODE '{${VESK2_MSI_UPGRADE_CODE}}'")

# The Windows release packages (packaging/windows/make-installer) made from the Windows build in
# TIDEMARK_WINDOWS_DIR, then proven under Wine: the setup program installed, used, upgraded and removed in
# a prefix of its own, and the zip's entries and bundle; a build it cannot package refused.
set(TIDEMARK_WINDOWS_CONFIG Release CACHE STRING "Build type of the Windows build in TIDEMARK_WINDOWS_DIR")
set(windowsDist "${CMAKE_BINARY_DIR}/dist")
set(windowsPackage "${windowsDist}/HalcyraTidemark-${TIDEMARK_VERSION}-win64")
set(windowsBuildType "WINDOWS_BUILD_TYPE=${TIDEMARK_WINDOWS_CONFIG}")

add_test(NAME package_windows
    COMMAND "${CMAKE_SOURCE_DIR}/packaging/windows/make-installer" "${TIDEMARK_WINDOWS_DIR}" "${windowsDist}")
set_tests_properties(package_windows PROPERTIES LABELS "packaging;windows" TIMEOUT 600
    ENVIRONMENT "${windowsBuildType}" FIXTURES_SETUP windows_packages COST 200)

# Its prefix and display are its own: it runs beside the other Wine tests.
add_test(NAME windows_installer_round_trip
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows-installer-round-trip" "${windowsPackage}-setup.exe"
            "${TIDEMARK_WINDOWS_DIR}" "${CMAKE_BINARY_DIR}/wine-prefix-installer")
set_tests_properties(windows_installer_round_trip PROPERTIES LABELS "packaging;windows" TIMEOUT 900
    ENVIRONMENT "${windowsBuildType}" FIXTURES_REQUIRED windows_packages COST 120)

add_test(NAME windows_zip_contents
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows-zip-contents" "${windowsPackage}.zip" "${TIDEMARK_WINDOWS_DIR}")
set_tests_properties(windows_zip_contents PROPERTIES LABELS "packaging;windows" TIMEOUT 300
    ENVIRONMENT "${windowsBuildType};WINEPREFIX=${TIDEMARK_WINDOWS_DIR}/wine-prefix;WINEDEBUG=-all"
    FIXTURES_REQUIRED windows_packages RESOURCE_LOCK wine_and_display)

add_test(NAME windows_package_refuses_incomplete_build
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows-refuses-incomplete-build"
            "${CMAKE_SOURCE_DIR}/packaging/windows/make-installer")
set_tests_properties(windows_package_refuses_incomplete_build PROPERTIES LABELS "packaging;windows" TIMEOUT 120)

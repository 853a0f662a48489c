# The Debian package (packaging/debian/make-deb) made from this build, checked by lintian, refused for an
# incomplete build, and installed, used and purged as users do.
set(debianPackage "${CMAKE_BINARY_DIR}/dist/halcyra-tidemark_${TIDEMARK_VERSION}_amd64.deb")
find_program(LINTIAN lintian REQUIRED)

add_test(NAME package_deb
    COMMAND "${CMAKE_SOURCE_DIR}/packaging/debian/make-deb" "${CMAKE_BINARY_DIR}" "${CMAKE_BINARY_DIR}/dist")
set_tests_properties(package_deb PROPERTIES LABELS packaging TIMEOUT 600 FIXTURES_SETUP debian_package)

# Errors fail the test; warnings and information are printed.
add_test(NAME deb_lintian COMMAND ${LINTIAN} --fail-on error --display-info "${debianPackage}")
set_tests_properties(deb_lintian PROPERTIES LABELS packaging TIMEOUT 600 FIXTURES_REQUIRED debian_package)

add_test(NAME deb_refuses_incomplete_build COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/deb-refuses-incomplete-build"
    "${CMAKE_SOURCE_DIR}/packaging/debian/make-deb")
set_tests_properties(deb_refuses_incomplete_build PROPERTIES LABELS packaging TIMEOUT 120)

# Root only (skipped otherwise). Alone: while the package is installed, /usr/lib/lv2 holds a second copy
# of the plug-in that the other LV2 tests would find.
add_test(NAME deb_install_round_trip
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/deb-round-trip" "${debianPackage}" $<TARGET_FILE:host_tests>)
set_tests_properties(deb_install_round_trip PROPERTIES LABELS packaging TIMEOUT 900
    FIXTURES_REQUIRED debian_package SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)

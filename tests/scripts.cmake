# Shell tests: the layers of the source tree, the manual page, the
# Makefile's set-up targets, the bash completion and the Debian package. Included from tests/CMakeLists.txt.

add_test(NAME layers
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/layers_test.sh
                 ${CMAKE_SOURCE_DIR})

add_test(NAME manpage
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/manpage_test.sh
                 ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})

add_test(NAME makefile
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/makefile_test.sh
                 ${CMAKE_SOURCE_DIR})

add_test(NAME completion
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/completion_test.sh
                 ${CMAKE_SOURCE_DIR} $<TARGET_FILE:tkcfg>)

# cpack installs from the build tree and runs its preinstall step there, so
# the test holds the build tree against anything else that works in it.
add_test(NAME package
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh
                 ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})
# Labelled, so that plain `make test` leaves it out (ctest -LE package) and
# .ci/run runs it once, on the ordinary build.
set_tests_properties(package PROPERTIES
                     LABELS package
                     RESOURCE_LOCK tkcfg_build_tree
                     TIMEOUT 600)

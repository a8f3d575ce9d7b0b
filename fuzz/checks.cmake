# The checks the fuzz targets run, by name: the libFuzzer targets
# (fuzz/CMakeLists.txt) and the unit tests, which replay the committed
# inputs through them (tests/program/fuzz_regression_test.cc), compile the
# same list. Included from both.
set(TKCFG_FUZZ_CHECK_SOURCES
    ${CMAKE_SOURCE_DIR}/fuzz/checks.cc ${CMAKE_SOURCE_DIR}/fuzz/reference.cc
    ${CMAKE_SOURCE_DIR}/fuzz/session_check.cc)

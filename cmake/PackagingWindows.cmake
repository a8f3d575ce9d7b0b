# The Windows zip: `make windows-zip` (cpack -G ZIP in the Windows build
# directory) writes tkcfg-VERSION-win64.zip (win32 for the 32-bit build) with tkcfg.exe, the README, the
# licence when there is one, and the manual as text and as HTML, all at the
# top of the archive: unzip into the game folder and run.

find_program(TKCFG_GROFF groff REQUIRED)
find_program(TKCFG_MANDOC mandoc REQUIRED)
set(TKCFG_MANPAGE_SOURCE ${CMAKE_SOURCE_DIR}/man/tkcfg.1)
set(TKCFG_MANUAL_TXT ${CMAKE_BINARY_DIR}/manual/tkcfg.txt)
set(TKCFG_MANUAL_HTML ${CMAKE_BINARY_DIR}/manual/tkcfg.html)
add_custom_command(
  OUTPUT ${TKCFG_MANUAL_TXT} ${TKCFG_MANUAL_HTML}
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/manual-for-windows.sh
          ${TKCFG_MANPAGE_SOURCE} ${TKCFG_MANUAL_TXT} ${TKCFG_MANUAL_HTML}
  DEPENDS ${TKCFG_MANPAGE_SOURCE}
          ${CMAKE_SOURCE_DIR}/scripts/manual-for-windows.sh
  COMMENT "Formatting the manual as text and HTML"
  VERBATIM)
add_custom_target(tkcfg_manual ALL
                  DEPENDS ${TKCFG_MANUAL_TXT} ${TKCFG_MANUAL_HTML})

install(TARGETS tkcfg RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TKCFG_MANUAL_TXT}
              ${TKCFG_MANUAL_HTML}
        DESTINATION .)
foreach(licence LICENSE LICENSE.txt LICENSE.md COPYING)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${licence})
    install(FILES ${CMAKE_SOURCE_DIR}/${licence} DESTINATION .)
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tkcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tamberlyn Tavern")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

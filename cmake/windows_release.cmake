# The Windows release zip (scripts/package-win.sh): the programs in bin\,
# the README, the example and HOW-TO-RUN.txt at the top, the manual pages in
# manual\, also as HTML (made with mandoc).
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
# The programs go out without their debugging sections (about 17 MB each with
# them); the build tree keeps the full ones.
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
install(FILES docs/windows-how-to-run.txt DESTINATION . RENAME HOW-TO-RUN.txt)
find_program(PM_MANDOC mandoc)
if(PM_MANDOC)
  foreach(page plurimet-console plurimet)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/manual/${page}.html
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
                       COMMAND sh -c "\"$0\" -T html \"$1\" > \"$2\"" ${PM_MANDOC}
                               ${PROJECT_SOURCE_DIR}/docs/${page}.1
                               ${CMAKE_BINARY_DIR}/manual/${page}.html
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 VERBATIM)
    list(APPEND pm_manual_html ${CMAKE_BINARY_DIR}/manual/${page}.html)
  endforeach()
  add_custom_target(pm_manual_html ALL DEPENDS ${pm_manual_html})
  install(FILES ${pm_manual_html} DESTINATION manual)
endif()

# The Windows release zip (scripts/package-win.sh): the programs in bin\,
# the README, the example and HOW-TO-RUN.txt at the top, the manual pages in
# manual\, also as HTML (made with mandoc).
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
# The programs go out without their debugging sections (about 17 MB each with
# them); the build tree keeps the full ones.
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The text files go out with CR LF line ends: Notepad before Windows 10
# (1809) shows a text with LF alone as one long line. Each is copied so at
# build time into crlf/ of the build tree and installed from there; the zip
# and the installer take the same files.
set(pm_crlf_copy ${PROJECT_SOURCE_DIR}/cmake/crlf_copy.cmake)
set(pm_crlf_texts)
function(pm_install_crlf source destination name)
  set(copy ${CMAKE_BINARY_DIR}/crlf/${destination}/${name})
  add_custom_command(OUTPUT ${copy}
                     COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${copy} -P ${pm_crlf_copy}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${pm_crlf_copy} VERBATIM)
  install(FILES ${copy} DESTINATION ${destination})
  set(pm_crlf_texts ${pm_crlf_texts} ${copy} PARENT_SCOPE)
endfunction()
pm_install_crlf(docs/windows-how-to-run.txt . HOW-TO-RUN.txt)
pm_install_crlf(README.md . README.md)
pm_install_crlf(examples/README.md examples README.md)
pm_install_crlf(docs/plurimet-console.1 manual/man1 plurimet-console.1)
pm_install_crlf(docs/plurimet.1 manual/man1 plurimet.1)
add_custom_target(pm_crlf_texts ALL DEPENDS ${pm_crlf_texts})

find_program(PM_MANDOC mandoc)
if(PM_MANDOC)
  foreach(page plurimet-console plurimet)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/manual/${page}.html
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
                       COMMAND sh -c "\"$0\" -T html \"$1\" > \"$2\"" ${PM_MANDOC}
                               ${PROJECT_SOURCE_DIR}/docs/${page}.1
                               ${CMAKE_BINARY_DIR}/manual/${page}.html
                       COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_BINARY_DIR}/manual/${page}.html
                               -DOUT=${CMAKE_BINARY_DIR}/manual/${page}.html -P ${pm_crlf_copy}
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${pm_crlf_copy} VERBATIM)
    list(APPEND pm_manual_html ${CMAKE_BINARY_DIR}/manual/${page}.html)
  endforeach()
  add_custom_target(pm_manual_html ALL DEPENDS ${pm_manual_html})
  install(FILES ${pm_manual_html} DESTINATION manual)
endif()

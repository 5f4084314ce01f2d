# The application manifest (cmake/windows_application.manifest), embedded
# in both Windows programs as resource 1 of type RT_MANIFEST (24) by the
# resource compiler of mingw-w64: long-path aware, the supported Windows
# versions, run as the invoking user.
enable_language(RC)
set(pm_manifest ${PROJECT_SOURCE_DIR}/cmake/windows_application.manifest)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/windows_manifest.rc
     CONTENT "1 24 \"${pm_manifest}\"\n")
set_source_files_properties(${CMAKE_BINARY_DIR}/windows_manifest.rc TARGET_DIRECTORY plurimet-console plurimet PROPERTIES OBJECT_DEPENDS ${pm_manifest})
foreach(program plurimet-console plurimet)
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/windows_manifest.rc)
endforeach()

# The Windows implementation of the platform layer (cross-compiled with
# mingw-w64), and the console pieces built on the console API.
target_sources(pm_platform PRIVATE
  windows_command.cc
  windows_console.cc
  windows_console_cells.cc
  windows_ctrl.cc
  windows_env.cc
  windows_file.cc
  windows_temp_dir.cc
  windows_text.cc
)

# The C runtime of mingw-w64 has no disk-quota errno; the in-memory fakes
# still map it (the value Linux uses, which no Windows call reports).
set_source_files_properties(os_error.cc PROPERTIES COMPILE_DEFINITIONS EDQUOT=122)

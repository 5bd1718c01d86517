# What the shipped Windows programs need of the build.
#
# Every Windows program carries a manifest (no elevation, Windows 7 to 11, per-monitor
# DPI awareness, long paths, Common Controls 6) and version information, compiled by
# the toolchain's windres from res/windows/program.rc.in.
set(VARNOQ_PRODUCT_VERSION 1.0.0.19)

# System libraries that are no KnownDLLs on every Windows from 7 on would be looked for
# in the program's own folder first when imported at load time (a planted bcrypt.dll
# in the Downloads folder): they are delay-loaded instead, at their first call, after
# the program's first act has limited the search to System32 (platform/win32/startup).
# Import libraries of the same names in a folder searched before the toolchain's make
# every -l of them a delay-loaded one; __delayLoadHelper2 comes with mingw-w64's
# runtime.
set(VARNOQ_DELAY_LOADED_DLLS bcrypt crypt32 gdiplus urlmon)
set(delay_dir ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${delay_dir})
find_program(VARNOQ_MINGW_NM x86_64-w64-mingw32-nm REQUIRED)
find_program(VARNOQ_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
foreach(dll ${VARNOQ_DELAY_LOADED_DLLS})
  find_file(import_lib_${dll} lib${dll}.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH
    REQUIRED)
  if(NOT EXISTS ${delay_dir}/lib${dll}.a OR
     ${import_lib_${dll}} IS_NEWER_THAN ${delay_dir}/lib${dll}.a)
    # The functions the toolchain's import library names, as a module definition.
    execute_process(COMMAND ${VARNOQ_MINGW_NM} ${import_lib_${dll}}
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE ${delay_dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${VARNOQ_MINGW_DLLTOOL} --input-def ${delay_dir}/${dll}.def
      --output-delaylib ${delay_dir}/lib${dll}.a --dllname ${dll}.dll
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
link_directories(BEFORE ${delay_dir})

function(varnoq_program_resources target description)
  set(VARNOQ_PROGRAM_NAME ${target})
  set(VARNOQ_PROGRAM_DESCRIPTION ${description})
  string(REPLACE "." "," VARNOQ_VERSION_COMMAS ${VARNOQ_PRODUCT_VERSION})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(VARNOQ_PROGRAM_MANIFEST ${dir}/program.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.manifest.in
    ${VARNOQ_PROGRAM_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/program.rc.in ${dir}/program.rc @ONLY)
  set_source_files_properties(${dir}/program.rc PROPERTIES
    OBJECT_DEPENDS ${VARNOQ_PROGRAM_MANIFEST})
  # The first act of the program, before any library is loaded.
  target_sources(${target} PRIVATE ${dir}/program.rc
    ${PROJECT_SOURCE_DIR}/platform/win32/startup/SystemLibrariesOnly.cpp)
endfunction()

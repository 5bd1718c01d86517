# Dependencies point downward only: every project header a folder includes lies in the
# folder itself or in a folder below it. Programs (app/launcher, tools) sit on top of
# everything and are not checked. Run with -DSOURCE_DIR=<project root>.
cmake_minimum_required(VERSION 3.25)

set(layers platform sys net archive update app ui)
set(allowed_platform platform)
set(allowed_sys sys platform)
set(allowed_net net sys platform)
set(allowed_archive archive sys platform)
set(allowed_update update net archive sys platform)
set(allowed_app app update net archive sys platform)
set(allowed_ui ui update net archive sys platform)

set(violations "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${SOURCE_DIR}/app/launcher/")
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
      if(folder IN_LIST layers AND NOT folder IN_LIST allowed_${layer})
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        string(APPEND violations "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that run upward:\n${violations}")
endif()

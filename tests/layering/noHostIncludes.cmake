# Run by the test LayeringNoCoreSourceIncludesAHost (cmake -DSOURCE_DIR=... -P this file):
# no source of a layer below the hosts (diagnostics, numeric, objective, model, solvers,
# driver, api) includes a header of a host (gateway/, python/), the MEX API (mex.h) or
# pybind11. The compile probe of api covers the include roots of the CMake build; this scan
# covers every file, also those the packaged and mex builds compile with the whole tree on
# their include path.
set(layers diagnostics numeric objective model solvers driver api)
set(offending "")
foreach(layer ${layers})
  file(GLOB files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gateway/|python/|mex\\.h|pybind11)")
    foreach(line ${includes})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND offending "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(offending)
  message(FATAL_ERROR "a layer below the hosts includes a host's header:\n${offending}")
endif()
message(STATUS "no layer below the hosts includes a host's header")

# Builds that reproduce: the same commit built twice, in any two folders, gives the same bytes in
# every program and package (scripts/reproducible.sh checks it).
#   - No build path in a program: file names in debug information and __FILE__ are written
#     relative to the source and build folders.
#   - No time stamp: the Windows linker leaves the PE header's time stamp at zero; archives are
#     written in deterministic mode (no dates, owners or modes); nothing uses __DATE__ or __TIME__.
#   - The packages' file dates are the time of the commit built (SOURCE_DATE_EPOCH, the
#     convention of reproducible builds): taken from the environment when set there, otherwise
#     from the source's git history when this folder is configured.
# Sets DATCONV_SOURCE_DATE_EPOCH (seconds since 1970, empty when neither gives one).

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

set(DATCONV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(DATCONV_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE DATCONV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
if(NOT DATCONV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(DATCONV_SOURCE_DATE_EPOCH "")
  message(STATUS "No commit time (SOURCE_DATE_EPOCH): packages get the files' own dates")
else()
  message(STATUS "Commit time (SOURCE_DATE_EPOCH): ${DATCONV_SOURCE_DATE_EPOCH}")
endif()

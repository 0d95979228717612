# Checks the includes of one folder of backend/ against the folders it may
# use (cmake -P; see vellomar_library in Vellomar.cmake).
#   FOLDER   the folder (absolute)
#   ALLOWED  comma-separated folder names (its own among them)
#   ROOT     the source root
#   STAMP    written when every include is allowed
# Test sources and test support headers are left out: the tests of a folder
# may drive the folders above it.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
file(GLOB sources ${FOLDER}/*.cpp ${FOLDER}/*.h)
list(FILTER sources EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$|_test\\.h$|_test_(support|rig)\\.h$|/test_[a-z_]+\\.h$")
# Every folder of backend/ with a CMakeLists.txt is one library.
file(GLOB folder_lists ${ROOT}/backend/*/CMakeLists.txt)
set(folders "")
foreach(list_file IN LISTS folder_lists)
  get_filename_component(dir ${list_file} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  list(APPEND folders ${name})
endforeach()
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
  file(RELATIVE_PATH shown ${ROOT} ${source})
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" path "${line}")
    if(path MATCHES "^([a-z_]+)/" AND CMAKE_MATCH_1 IN_LIST folders AND NOT CMAKE_MATCH_1 IN_LIST allowed)
      string(APPEND faults "\n  ${shown}: includes ${path}")
    endif()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  string(REPLACE ";" ", " shownAllowed "${allowed}")
  message(FATAL_ERROR "includes against the direction (this folder may use ${shownAllowed}):${faults}")
endif()
file(WRITE ${STAMP} "")

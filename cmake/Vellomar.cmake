# Helpers shared by every package's CMakeLists.txt.

function(vellomar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELLOMAR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 reports std::map and std::optional members as "maybe
    # uninitialized" at -O2 where they are not; keep it a warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()

# vellomar_library(<name> [TARGET <target>] [DEPS libs...] [SOURCES files...] [EXCLUDE regexes...])
# One folder of backend/ is one static library, vellomar_<name> (or TARGET),
# of the folder's *.cpp files (tests, fuzz targets and benchmarks excluded,
# and whatever matches EXCLUDE) unless SOURCES is given. Every library has
# the one include root backend/, so a header is named by its folder:
# "base/json.h", "app/app.h". DEPS is the folder's allowed list: its sources
# and headers (tests and test support aside) may include only their own
# folder and the folders named in DEPS (vellomar_<folder>); a build step
# checks every `#include "<folder>/…"` before the library builds and fails
# on any other.
function(vellomar_library name)
  cmake_parse_arguments(L "" "TARGET" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  set(target vellomar_${name})
  if(L_TARGET)
    set(target ${L_TARGET})
  endif()
  if(NOT L_SOURCES)
    file(GLOB L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER L_SOURCES EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
    foreach(ex IN LISTS L_EXCLUDE)
      list(FILTER L_SOURCES EXCLUDE REGEX "${ex}")
    endforeach()
  endif()
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/backend)
  target_link_libraries(${target} PUBLIC ${L_DEPS})
  vellomar_warnings(${target})
  vellomar_check_includes(${name} ${target} ${L_DEPS})
  vellomar_record_folder_deps(${name} ${L_DEPS})
endfunction()

# vellomar_record_folder_deps(<folder> deps...)
# Keeps the folders a folder's DEPS name (vellomar_<folder> entries) for
# vellomar_check_folder_loops.
function(vellomar_record_folder_deps folder)
  set(names "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vellomar_(.+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELLOMAR_FOLDERS ${folder})
  set_property(GLOBAL PROPERTY VELLOMAR_FOLDER_DEPS_${folder} "${names}")
endfunction()

# vellomar_check_folder_loops()
# Fails the configure step when the DEPS lists of the recorded folders make
# a loop (a folder that reaches itself through the folders it names), so
# every edge between folders points down. Called once every folder is
# declared; the message names the loop's folders in order.
function(vellomar_check_folder_loops)
  get_property(folders GLOBAL PROPERTY VELLOMAR_FOLDERS)
  foreach(start IN LISTS folders)
    # Depth-first from start over the folders it reaches; a path that comes
    # back to start is a loop.
    set(stack "${start}")
    set(paths "${start}")
    set(seen "")
    while(stack)
      list(POP_BACK stack folder)
      list(POP_BACK paths path)
      get_property(deps GLOBAL PROPERTY VELLOMAR_FOLDER_DEPS_${folder})
      foreach(dep IN LISTS deps)
        if(dep STREQUAL start)
          string(REPLACE "," " -> " shown "${path},${start}")
          message(FATAL_ERROR "the DEPS lists of backend/ make a loop: ${shown}")
        endif()
        if(NOT dep IN_LIST seen AND dep IN_LIST folders)
          list(APPEND seen ${dep})
          list(APPEND stack ${dep})
          list(APPEND paths "${path},${dep}")
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()

# vellomar_check_includes(<folder> <target> deps...)
# The include-direction check of vellomar_library: a custom step that the
# target waits for (cmake/check_include_direction.cmake does the reading).
function(vellomar_check_includes folder target)
  set(allowed ${folder})
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vellomar_(.+)$")
      list(APPEND allowed ${CMAKE_MATCH_1})
    endif()
  endforeach()
  string(REPLACE ";" "," allowed "${allowed}")
  file(GLOB checked CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/include_direction.stamp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_include_direction.cmake)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_CURRENT_SOURCE_DIR} -DALLOWED=${allowed}
            -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${checked} ${script}
    COMMENT "Checking the includes of backend/${folder}")
  add_custom_target(vellomar_${folder}_includes DEPENDS ${stamp})
  add_dependencies(${target} vellomar_${folder}_includes)
endfunction()

# vellomar_test_binary(<name> [DEPS libs...] [SOURCES files...])
# Builds <name>_test from the folder's *_test.cpp files. OWN_MAIN: the
# sources define main() (child-process roles of multi-process tests).
function(vellomar_test_binary name)
  if(NOT VELLOMAR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "OWN_MAIN" "" "DEPS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(${name}_test ${T_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${T_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name}_test PRIVATE GTest::gtest_main)
  endif()
  vellomar_warnings(${name}_test)
endfunction()

# vellomar_test_group(<binary> NAME <ctest name> [FILTER <gtest filter>] LABELS l1 l2... [TIMEOUT s])
# Registers one CTest entry that runs the binary's tests matching FILTER.
function(vellomar_test_group binary)
  if(NOT VELLOMAR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(G "" "NAME;FILTER;TIMEOUT" "LABELS;ENV" ${ARGN})
  if(NOT G_FILTER)
    set(G_FILTER "*")
  endif()
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 300)
  endif()
  add_test(NAME ${G_NAME} COMMAND ${binary} --gtest_filter=${G_FILTER} --gtest_brief=1)
  set_tests_properties(${G_NAME} PROPERTIES LABELS "${G_LABELS}" TIMEOUT ${G_TIMEOUT}
                       ENVIRONMENT "LC_ALL=C.UTF-8;TZ=UTC;${G_ENV}")
endfunction()

# vellomar_fuzz_target(<name> [DEPS libs...] [SEEDS dirs...])
# The libFuzzer entry <name>.cpp of the folder, in a build of its own made
# with -DVELLOMAR_FUZZ=ON and clang, where every library is built with the
# address and undefined-behaviour sanitizers. Its one CTest entry carries
# only the label "fuzz", which the project's test command leaves out; new
# inputs go to the build's corpus and the committed seeds are only read.
# VELLOMAR_FUZZ_SECONDS sets how long each entry runs.
function(vellomar_fuzz_target name)
  if(NOT VELLOMAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "DEPS;SEEDS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/backend)
  target_compile_options(${name} PRIVATE -g -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  vellomar_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  if(VELLOMAR_BUILD_TESTS)
    math(EXPR limit "${VELLOMAR_FUZZ_SECONDS} + 180")
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${VELLOMAR_FUZZ_SECONDS} -timeout=5 -rss_limit_mb=2048
                     -print_final_stats=1 ${corpus} ${F_SEEDS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  endif()
endfunction()

# Shared build settings: warnings, sanitizers, wxWidgets split into base and GUI, test helpers.

set(OSTRANA_WARNINGS -Wall -Wextra)

if(OSTRANA_SANITIZE STREQUAL "address")
  # g++ 12's "undefined" leaves out float-cast-overflow: a float too large for its integer is
  # undefined behaviour all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(OSTRANA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(OSTRANA_SANITIZE)
  message(FATAL_ERROR "OSTRANA_SANITIZE must be address, thread or empty")
endif()
if(OSTRANA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSTRANA_FUZZ needs clang: configure with CXX=clang++-14 CC=clang-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# wxWidgets through wx-config: wx::base (no display needed) for engine and DSP,
# wx::gui for the editor, the dialogs and the two deliverables.
find_program(WX_CONFIG NAMES wx-config REQUIRED)
function(_ostrana_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs} OUTPUT_VARIABLE cxx OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs} OUTPUT_VARIABLE lnk OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(cxx UNIX_COMMAND "${cxx}")
  separate_arguments(lnk UNIX_COMMAND "${lnk}")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(defs "")
  set(incs "")
  set(opts "")
  foreach(f IN LISTS cxx)
    if(f STREQUAL "-DwxUSE_GUI=0")
      # Libraries that link wx::base are also linked into GUI libraries; the define would
      # follow them there and break wx's GUI headers. A GUI header in base-only code still
      # fails to link, since wx::base carries no GUI library.
    elseif(f MATCHES "^-D(.*)")
      list(APPEND defs "${CMAKE_MATCH_1}")
    elseif(f MATCHES "^-I(.*)")
      list(APPEND incs "${CMAKE_MATCH_1}")
    else()
      list(APPEND opts "${f}")
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${defs}"
    INTERFACE_INCLUDE_DIRECTORIES "${incs}"
    INTERFACE_COMPILE_OPTIONS "${opts}"
    INTERFACE_LINK_LIBRARIES "${lnk}")
endfunction()
_ostrana_wx_target(wx_base "base")
add_library(wx::base ALIAS wx_base)
if(OSTRANA_GUI)
  _ostrana_wx_target(wx_gui "xrc,html,adv,core,base")
  add_library(wx::gui ALIAS wx_gui)
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(OSTRANA_BENCH)
  find_package(benchmark REQUIRED)
endif()
include(GoogleTest)

# Adds every immediate sub-folder of `dir` that has a CMakeLists.txt.
function(ostrana_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# ostrana_library(name [GUI] SOURCES ... LIBS ...): a static library of one component.
# Without GUI it may only link wx::base, so a GUI header in DSP or engine code fails to build.
function(ostrana_library name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_GUI)
    target_link_libraries(${name} PUBLIC wx::gui ${A_LIBS})
  else()
    target_link_libraries(${name} PUBLIC wx::base ${A_LIBS})
  endif()
endfunction()

# ostrana_test(name [DISPLAY] SOURCES ... LIBS ...): one GoogleTest program registered with CTest.
# DISPLAY tests need an X server: scripts/test.sh starts Xvfb and exports DISPLAY.
function(ostrana_test name)
  cmake_parse_arguments(A "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(props TIMEOUT 300 ENVIRONMENT "OSTRANA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(OSTRANA_SANITIZE STREQUAL "address")
    # Third-party libraries that never free what they set up once per process.
    list(APPEND props ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_suppressions.txt")
  endif()
  if(A_DISPLAY)
    list(APPEND props LABELS display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# ostrana_bench(name SOURCES ... LIBS ...): one Google Benchmark program under bench/.
function(ostrana_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark_main Threads::Threads)
endfunction()

# ostrana_sanitized_test(name MODE address|thread TARGETS target... COMMAND command args...)
# Runs a test once more against a second tree built with a sanitizer. Every such test of one
# mode shares that tree, built once by a CTest fixture with the union of the targets they name
# (see ostrana_sanitize_fixtures). In COMMAND, @TREE@ stands for the tree's folder. Skipped in a
# tree that is a sanitizer build already: there the ordinary tests run instrumented.
function(ostrana_sanitized_test name)
  if(OSTRANA_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(A "" "MODE" "TARGETS;COMMAND" ${ARGN})
  set(tree ${CMAKE_BINARY_DIR}/sanitize-${A_MODE})
  list(TRANSFORM A_COMMAND REPLACE "@TREE@" "${tree}")
  # Through env: the program exists only once the fixture has built the tree.
  add_test(NAME ${name} COMMAND env ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED sanitize_${A_MODE} TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")
  set_property(GLOBAL APPEND PROPERTY OSTRANA_SANITIZE_TARGETS_${A_MODE} ${A_TARGETS})
endfunction()

# Adds, for each sanitizer mode some test asked for, the fixture that builds its tree.
function(ostrana_sanitize_fixtures)
  foreach(mode address thread)
    get_property(targets GLOBAL PROPERTY OSTRANA_SANITIZE_TARGETS_${mode})
    if(targets)
      list(REMOVE_DUPLICATES targets)
      add_test(NAME sanitize_build_${mode}
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sanitize_tree.sh ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/sanitize-${mode} ${mode} ${targets})
      set_tests_properties(sanitize_build_${mode} PROPERTIES FIXTURES_SETUP sanitize_${mode} TIMEOUT 3000)
    endif()
  endforeach()
endfunction()

# ostrana_fuzz_target(name SOURCES ... LIBS ...): a libFuzzer program, built only in a clang
# tree configured with -DOSTRANA_FUZZ=ON (every library there carries the fuzzer's coverage
# instrumentation). The ordinary tree runs the same harnesses through the bounded CTest entries.
function(ostrana_fuzz_target name)
  if(NOT OSTRANA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

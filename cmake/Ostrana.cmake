# Shared build settings: warnings, sanitizers, wxWidgets split into base and GUI, test helpers.

set(OSTRANA_WARNINGS -Wall -Wextra)
# Warnings as errors: the test command's tree turns it on, so a change that brings a warning
# (g++ or clang) fails to build there instead of adding to a count nobody reads.
option(OSTRANA_WERROR "Treat the project's own warnings as errors" OFF)
if(OSTRANA_WERROR)
  list(APPEND OSTRANA_WARNINGS -Werror)
endif()

# Debug information: line tables only (-g1) unless asked for in full. Backtraces, perf and
# callgrind keep file and line; the compiler and linker write a fraction of the DWARF, which
# was most of a fresh build's time. Turn it on to step through locals in a debugger.
option(OSTRANA_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo builds" OFF)
if(NOT OSTRANA_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The linker: lld where the system has it. Every test program links most of the tree's static
# libraries, and lld does that in a fraction of the GNU linker's time (a fifth of its CPU time
# here), which adds up over the test programs of a fresh build. OSTRANA_LINKER=default keeps
# the compiler's own.
set(OSTRANA_LINKER "auto" CACHE STRING "Linker: auto (lld if found), lld, gold, bfd or default")
if(OSTRANA_LINKER STREQUAL "auto")
  find_program(OSTRANA_LLD ld.lld)
  if(OSTRANA_LLD)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld OSTRANA_HAVE_LLD)
  endif()
  if(OSTRANA_HAVE_LLD)
    set(OSTRANA_LINKER lld)
  endif()
endif()
# In the linker flags, not the targets' LINK_OPTIONS: a test unit's own link options keep it out
# of its folder's program.
if(NOT OSTRANA_LINKER MATCHES "^(auto|default)$")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -fuse-ld=${OSTRANA_LINKER}")
  endforeach()
endif()

# TSan options for a program that runs GTK. GLib and GTK are not built for TSan: their own
# threads' work is reported as races, and their start-up takes uninstrumented reader-writer
# locks in an order the deadlock detector trips over (an internal check failure, not a report).
# Our own frames still count.
set(OSTRANA_TSAN_GUI_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan_gui_libraries.supp:detect_deadlocks=0")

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

# Shared objects (the plug-ins) are linked with every symbol resolved, so a missing library is a
# link error, not a failure in the host. clang links its sanitizer runtimes into programs only:
# in a clang sanitizer tree a plug-in's sanitizer symbols come from the program that loads it.
set(OSTRANA_SHARED_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (OSTRANA_FUZZ OR OSTRANA_SANITIZE))
  set(OSTRANA_SHARED_NO_UNDEFINED "")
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
  _ostrana_wx_target(wx_gui "xrc,html,adv,core,xml,base")  # xml: panel layouts copied and parsed ahead
  add_library(wx::gui ALIAS wx_gui)
endif()

find_package(Threads REQUIRED)
if(OSTRANA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(OSTRANA_TESTS AND OSTRANA_BENCH)
  find_package(benchmark REQUIRED)
endif()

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

# The floors of the house: a library links only libraries of its own floor or below.
#   1 platform stand-ins, 2 basic DSP types, 3 primitives units, 4 engine, 5 product,
#   6 deliverables. ostrana_check_layers() enforces it when the project is configured.
set(OSTRANA_FLOOR_NAMES platform basic-dsp primitives engine product deliverable)

# The floor of a library defined in `dir`, by the folder its CMakeLists.txt sits in.
function(_ostrana_floor_of_dir dir out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  if(rel MATCHES "^platform")
    set(floor 1)
  elseif(rel MATCHES "^primitives/oruAudioPlugin/VST")
    set(floor 6)
  elseif(rel MATCHES "^primitives/oruAudioPlugin/PresetManager")
    set(floor 3)
  elseif(rel MATCHES "^primitives/oruAudioPlugin")
    set(floor 4)
  elseif(rel MATCHES "^primitives/")
    set(floor 3)
  elseif(rel MATCHES "^OstranaTarn(/|$)")
    set(floor 5)
  elseif(rel MATCHES "^OstranaTarn_")
    set(floor 6)
  else()
    set(floor "")
  endif()
  set(${out} "${floor}" PARENT_SCOPE)
endfunction()

# ostrana_floor(target floor): records a target's floor (1..6) for the layering check.
function(ostrana_floor target floor)
  set_property(TARGET ${target} PROPERTY OSTRANA_FLOOR ${floor})
  set_property(GLOBAL APPEND PROPERTY OSTRANA_FLOORED_TARGETS ${target})
endfunction()

# ostrana_library(name [GUI] [FLOOR n] SOURCES ... LIBS ...): a static library of one
# component. Without GUI it may only link wx::base, so a GUI header in DSP or engine code
# fails to build. FLOOR overrides the floor its folder gives it (basic DSP types are floor 2
# wherever their files sit).
function(ostrana_library name)
  cmake_parse_arguments(A "GUI" "FLOOR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_GUI)
    target_link_libraries(${name} PUBLIC wx::gui ${A_LIBS})
  else()
    target_link_libraries(${name} PUBLIC wx::base ${A_LIBS})
  endif()
  if(NOT A_FLOOR)
    _ostrana_floor_of_dir(${CMAKE_CURRENT_SOURCE_DIR} A_FLOOR)
  endif()
  if(A_FLOOR)
    ostrana_floor(${name} ${A_FLOOR})
  endif()
endfunction()

# ostrana_interface(name FLOOR n HEADERS ... [LIBS ...]): header-only types as an INTERFACE target
# whose users get the folder's include path by linking it. HEADERS (in the folder) are the
# headers it owns: the include check gives them the target's floor.
function(ostrana_interface name)
  cmake_parse_arguments(A "" "FLOOR" "HEADERS;LIBS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
  list(TRANSFORM A_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(TARGET ${name} PROPERTY OSTRANA_HEADERS ${A_HEADERS})
  ostrana_floor(${name} ${A_FLOOR})
endfunction()

# Every target `target` links, directly or through others (plain target names only).
function(_ostrana_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link IN LISTS links)
      if(NOT link MATCHES "^\\$<" AND TARGET ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The include folders a target's own files see: its own and those of every library it links.
function(_ostrana_visible_include_dirs target out)
  get_target_property(type ${target} TYPE)
  set(dirs "")
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} INTERFACE_INCLUDE_DIRECTORIES)
  else()
    get_target_property(own ${target} INCLUDE_DIRECTORIES)
  endif()
  if(own)
    list(APPEND dirs ${own})
  endif()
  if(DEFINED _closure_${target})
    set(closure ${_closure_${target}})  # as the link check found it
  else()
    _ostrana_link_closure(${target} closure)
  endif()
  foreach(library IN LISTS closure)
    get_target_property(libraryDirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
    if(libraryDirs)
      list(APPEND dirs ${libraryDirs})
    endif()
  endforeach()
  list(FILTER dirs EXCLUDE REGEX "^\\$<")
  list(REMOVE_DUPLICATES dirs)
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

# The include check: a library's own files (its sources and the headers it owns) include no
# header of a higher floor, whatever include folder makes it visible. Several targets share a
# folder (primitives/oruAudioPlugin holds floors 2 to 4), so linking decides what a unit may
# include, not the folder. A header belongs to the target that builds the source beside it
# (foo.h beside foo.cpp) or lists it in HEADERS (ostrana_interface); a header no target owns
# takes its folder's floor. Quoted includes only, resolved as the compiler does: beside the
# including file first, then along the target's include folders. Appends what it finds to `out`.
function(_ostrana_check_includes out)
  get_property(targets GLOBAL PROPERTY OSTRANA_FLOORED_TARGETS)
  # The floor of each owned header (the lowest, should two targets own it) and each target's files.
  foreach(target IN LISTS targets)
    get_target_property(floor ${target} OSTRANA_FLOOR)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(type ${target} TYPE)
    set(files "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
        if(NOT EXISTS ${path})
          continue() # generated at build time
        endif()
        list(APPEND files ${path})
        cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
        if(EXISTS ${header})
          list(APPEND files ${header})
        endif()
      endforeach()
    endif()
    get_target_property(headers ${target} OSTRANA_HEADERS)
    if(headers)
      list(APPEND files ${headers})
    endif()
    list(REMOVE_DUPLICATES files)
    foreach(file IN LISTS files)
      if(NOT file MATCHES "\\.(c|cpp)$" AND (NOT DEFINED "_floor_${file}" OR "${_floor_${file}}" GREATER floor))
        set("_floor_${file}" ${floor})
      endif()
    endforeach()
    set("_files_${target}" "${files}")
  endforeach()
  # Which include folders hold a header of each name (plain names; a name with a folder in it
  # is looked up file by file).
  set(allDirs "")
  foreach(target IN LISTS targets)
    _ostrana_visible_include_dirs(${target} dirs_${target})
    list(APPEND allDirs ${dirs_${target}})
  endforeach()
  list(REMOVE_DUPLICATES allDirs)
  foreach(dir IN LISTS allDirs)
    file(GLOB names RELATIVE ${dir} ${dir}/*.h ${dir}/*.def)
    foreach(name IN LISTS names)
      list(APPEND "_where_${name}" ${dir})
    endforeach()
  endforeach()
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(floor ${target} OSTRANA_FLOOR)
    foreach(file IN LISTS _files_${target})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      cmake_path(GET file PARENT_PATH here)
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
        set(header "")
        if(EXISTS ${here}/${name})
          set(header ${here}/${name})
        elseif(name MATCHES "/")
          foreach(candidate IN LISTS dirs_${target})
            if(EXISTS ${candidate}/${name})
              set(header ${candidate}/${name})
              break()
            endif()
          endforeach()
        elseif(DEFINED "_where_${name}")
          foreach(candidate IN LISTS dirs_${target})
            if(candidate IN_LIST "_where_${name}")
              set(header ${candidate}/${name})
              break()
            endif()
          endforeach()
        endif()
        if(NOT header)
          continue()
        endif()
        cmake_path(NORMAL_PATH header)
        if(DEFINED "_floor_${header}")
          set(headerFloor ${_floor_${header}})
        else()
          cmake_path(GET header PARENT_PATH headerDir)
          _ostrana_floor_of_dir(${headerDir} headerFloor)
        endif()
        if(headerFloor AND headerFloor GREATER floor)
          math(EXPR fi "${floor} - 1")
          math(EXPR hi "${headerFloor} - 1")
          list(GET OSTRANA_FLOOR_NAMES ${fi} floorName)
          list(GET OSTRANA_FLOOR_NAMES ${hi} headerName)
          file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${file})
          file(RELATIVE_PATH what ${CMAKE_SOURCE_DIR} ${header})
          string(APPEND found "\n  Layering: ${target} (${floorName}) includes ${what} (${headerName}) in ${where}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${${out}}${found}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a library links one of a higher floor (a primitives unit the
# engine, the engine the product, ...) or includes a header of one (see _ostrana_check_includes).
# OSTRANA_LAYER_PROBE=target:dependency adds one link first, and OSTRANA_INCLUDE_PROBE=file.cpp
# adds a primitives library (ostrana_include_probe, linking the engine's interface) built from
# that file, so a test can show that the check catches either.
function(ostrana_check_layers)
  if(OSTRANA_INCLUDE_PROBE)
    add_library(ostrana_include_probe STATIC EXCLUDE_FROM_ALL ${OSTRANA_INCLUDE_PROBE})
    target_link_libraries(ostrana_include_probe PUBLIC oruEngineTypes)
    ostrana_floor(ostrana_include_probe 3)
  endif()
  if(OSTRANA_LAYER_PROBE)
    string(REPLACE ":" ";" probe "${OSTRANA_LAYER_PROBE}")
    list(GET probe 0 probeTarget)
    list(GET probe 1 probeDependency)
    get_target_property(probeType ${probeTarget} TYPE)
    if(probeType STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${probeTarget} INTERFACE ${probeDependency})
    else()
      target_link_libraries(${probeTarget} PUBLIC ${probeDependency})
    endif()
  endif()
  get_property(targets GLOBAL PROPERTY OSTRANA_FLOORED_TARGETS)
  set(violations "")
  foreach(target IN LISTS targets)
    get_target_property(floor ${target} OSTRANA_FLOOR)
    _ostrana_link_closure(${target} closure)
    set(_closure_${target} ${closure})  # for the include check below
    foreach(dependency IN LISTS closure)
      get_target_property(dependencyFloor ${dependency} OSTRANA_FLOOR)
      if(dependencyFloor AND dependencyFloor GREATER floor)
        math(EXPR fi "${floor} - 1")
        math(EXPR di "${dependencyFloor} - 1")
        list(GET OSTRANA_FLOOR_NAMES ${fi} floorName)
        list(GET OSTRANA_FLOOR_NAMES ${di} dependencyName)
        string(APPEND violations "\n  Layering: ${target} (${floorName}) links ${dependency} (${dependencyName})")
      endif()
    endforeach()
  endforeach()
  _ostrana_check_includes(violations)
  if(violations)
    message(FATAL_ERROR "A library links or includes one of a higher floor:${violations}")
  endif()
endfunction()

# ostrana_wx_free_headers(name INCLUDES_OF target HEADERS ...): a compile-only target of the
# normal build that includes every header in HEADERS with the include path `target` and the
# libraries it links give, less wxWidgets' own folders. A header that pulls a wx header, by
# any road, then fails to build with "wx/...: No such file or directory" and the chain of
# includes that led there. Such headers see wxString, wxSize and wxWindow as declarations.
function(ostrana_wx_free_headers name)
  cmake_parse_arguments(A "" "INCLUDES_OF" "HEADERS" ${ARGN})
  _ostrana_link_closure(${A_INCLUDES_OF} closure)
  set(includes "")
  foreach(library IN ITEMS ${A_INCLUDES_OF} ${closure})
    if(library STREQUAL "wx_base" OR library STREQUAL "wx_gui")
      continue()
    endif()
    get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      list(APPEND includes ${dirs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  set(source "// Generated by ostrana_wx_free_headers: these headers build without wxWidgets' headers.\n")
  foreach(header IN LISTS A_HEADERS)
    string(APPEND source "#include \"${header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp CONTENT "${source}" @ONLY)
  add_library(${name} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_include_directories(${name} PRIVATE ${includes})
endfunction()

# Test code itself (the cases, not the libraries under test) is compiled at -Og: it is most of
# the build, -Og compiles it a fifth faster than -O1 and it runs mostly in the code under
# test, which keeps the tree's own optimisation.
set(OSTRANA_TEST_OPTIMISATION $<$<NOT:$<CONFIG:Debug>>:-Og>)

# ostrana_test(name [DISPLAY] [EACH_CASE_ALONE] [ALONE] [COST n] SOURCES ... LIBS ...): one
# GoogleTest test registered with CTest as `name`.
# The test files of one folder that link alike (the same label kind, the same object libraries,
# with or without wx's GUI) are linked into one program for the folder: each call's sources are
# an object library `name` (target_compile_definitions, target_include_directories,
# target_link_libraries and add_dependencies on `name` work as on a program of its own), and the
# CTest test `name` runs the folder program with --ostrana_unit=name, which runs only the tests
# defined in that call's sources (tests/support/oruTestUnits.h); `ctest -R name` and
# --gtest_filter work as before; another CTest entry over the same cases takes its command from
# ostrana_test_command. A call gets a program of its own (the target `name` is then
# that program) with ALONE or EACH_CASE_ALONE, when one of its sources has its own main(), when
# the folder's CMakeLists.txt takes the program's file ($<TARGET_FILE:name>, COMMAND name) or sets its link
# options or target properties, and in sanitizer and fuzz trees (whose tests name the programs).
# DISPLAY tests need an X server: scripts/test.sh starts Xvfb and exports DISPLAY; they run one
# at a time (lock x_display, which other tests that use the display take too). A DISPLAY test
# that lists ostrana_guitest in LIBS gets the GUI test harness's main (tests/support/oruGuiTest.h).
# CTest runs each test once, all its cases in one process (a case's name is in the program's
# output when it fails; `--gtest_filter` picks cases): one process per case cost the test stage
# more in start-up and CTest's own work than most cases take to run. COST is a rough run time in
# seconds of the whole test: CTest starts the costliest first in a fresh tree (afterwards it goes
# by the times it measured), so a long one does not start last and hold the whole run.
function(ostrana_test name)
  cmake_parse_arguments(A "DISPLAY;EACH_CASE_ALONE;ALONE" "COST" "SOURCES;LIBS" ${ARGN})
  _ostrana_test_alone(${name} alone ${A_SOURCES})
  if(A_EACH_CASE_ALONE OR A_ALONE OR OSTRANA_SANITIZE OR OSTRANA_FUZZ)
    set(alone TRUE)
  endif()
  if(alone)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} ostrana_testrows GTest::gtest GTest::gtest_main GTest::gmock
      Threads::Threads)
    set_target_properties(${name} PROPERTIES OSTRANA_TEST_PROGRAM ${name})
  else()
    add_library(${name} OBJECT ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} ostrana_testrows GTest::gtest GTest::gmock Threads::Threads)
    set_target_properties(${name} PROPERTIES OSTRANA_TEST_DISPLAY "${A_DISPLAY}")
    set_property(GLOBAL APPEND PROPERTY OSTRANA_TEST_UNITS ${name})
    get_property(grouping GLOBAL PROPERTY OSTRANA_TEST_GROUPING)
    if(NOT grouping)
      # Once every folder is read: the link sets are known only then.
      set_property(GLOBAL PROPERTY OSTRANA_TEST_GROUPING ON)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _ostrana_test_programs)
    endif()
  endif()
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS} ${OSTRANA_TEST_OPTIMISATION})
  # The shared test kit's headers (fakes, precision traits, log capture) for every test.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # An instrumented tree runs the bounded fuzz tests several times slower.
  set(timeout 600)
  if(OSTRANA_SANITIZE OR OSTRANA_FUZZ)
    set(timeout 1800)
  endif()
  set(props TIMEOUT ${timeout} ENVIRONMENT "OSTRANA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(OSTRANA_SANITIZE STREQUAL "address")
    # Third-party libraries that never free what they set up once per process.
    list(APPEND props ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_suppressions.txt")
  endif()
  if(A_COST)
    list(APPEND props COST ${A_COST})
  endif()
  if(A_DISPLAY)
    # One at a time on the shared server: windows of two tests could overlap, and then grabs,
    # pointer and keyboard focus would reach the wrong test.
    list(APPEND props LABELS display RESOURCE_LOCK x_display)
    if(OSTRANA_SANITIZE STREQUAL "thread")
      list(APPEND props ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::${OSTRANA_TSAN_GUI_OPTIONS}")
    endif()
  endif()
  if(A_EACH_CASE_ALONE)
    # Cases that cannot share a process (each loads a different toolkit into it, say): one
    # CTest test per case, named "<suite>.<case>".
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    if(alone)
      add_test(NAME ${name} COMMAND ${name})
    else()
      ostrana_test_command(command ${name})
      add_test(NAME ${name} COMMAND ${command})
    endif()
    set_tests_properties(${name} PROPERTIES ${props})
  endif()
endfunction()

# ostrana_test_command(out name): the command that runs test `name`'s cases, for another CTest
# entry over the same cases (add_test(NAME other COMMAND ${out} --gtest_filter=...)): the
# program that holds the test and the test's selection (a program of its own ignores it).
function(ostrana_test_command out name)
  # By a property, read when the build files are written: the test may be declared further down.
  set(${out} "$<TARGET_FILE:$<TARGET_PROPERTY:${name},OSTRANA_TEST_PROGRAM>>" --ostrana_unit=${name} PARENT_SCOPE)
endfunction()

# Whether test `name` needs a program of its own (see ostrana_test): a source with its own
# main() or sanitizer hooks, or a folder CMakeLists.txt that uses the program itself.
function(_ostrana_test_alone name out)
  set(alone FALSE)
  foreach(source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    if(EXISTS ${source})
      # A main() of its own, or a sanitizer's process-wide hook (options, suppressions: directly
      # or through the plug-in tests' leak suppressions header): one per program.
      file(STRINGS ${source} mains REGEX "^[ \t]*int[ \t]+main[ \t]*\\(|__[a-z]+san_default_|oruVstLeakSuppressions\\.h")
      if(mains)
        set(alone TRUE)
      endif()
    endif()
  endforeach()
  file(READ ${CMAKE_CURRENT_LIST_FILE} listing)
  if(listing MATCHES "TARGET_[A-Z_]*:${name}>" OR listing MATCHES "COMMAND[ \t\n]+${name}[ \t\n)]" OR listing MATCHES "target_link_options\\([ \t\n]*${name}[ \t\n)]"
     OR listing MATCHES "set_target_properties\\([ \t\n]*${name}[ \t\n)]"
     OR listing MATCHES "set_property\\([ \t\n]*TARGET[ \t\n]+${name}[ \t\n)]")
    set(alone TRUE)
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# Precompiled headers for the test units (g++ only): the system headers test files include
# (GoogleTest, the standard library, wxWidgets) were most of a test file's compile time, parsed
# again in every unit. Two headers are compiled once, one for units without wx's GUI and one
# for those with it, and every unit that links wx and whose options match reuses one. A unit with options of its
# own (-ffp-contract=off, -fno-pie) compiles as before: g++ would not use a header compiled
# without them. clang checks the command line's macros against the header's, and the units
# differ in those (their data folders), so clang trees compile every unit in full.
# The compiler cache keeps such compiles too, given the sloppiness ccache documents for them.
option(OSTRANA_TEST_PCH "Precompiled system headers for the test units (g++)" ON)
function(_ostrana_test_pch unit gui)
  if(NOT OSTRANA_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
  set(donor ostrana_testpch_base)
  if(gui)
    set(donor ostrana_testpch_gui)
  endif()
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/tests/${donor}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' own unit (see _ostrana_test_pch).\n" @ONLY)
    add_library(${donor} OBJECT ${source})
    target_compile_options(${donor} PRIVATE ${OSTRANA_WARNINGS} ${OSTRANA_TEST_OPTIMISATION})
    set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint>
      <cstdlib> <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <random> <set>
      <string> <thread> <vector> <wx/string.h>)
    if(gui)
      target_link_libraries(${donor} PRIVATE wx::gui GTest::gtest GTest::gmock Threads::Threads)
      list(APPEND headers <wx/wx.h> <wx/uiaction.h> <wx/xrc/xmlres.h>)
    else()
      target_link_libraries(${donor} PRIVATE wx::base GTest::gtest GTest::gmock Threads::Threads)
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
    set_target_properties(${donor} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  endif()
  get_target_property(options ${unit} COMPILE_OPTIONS)
  get_target_property(donorOptions ${donor} COMPILE_OPTIONS)
  if(NOT options STREQUAL donorOptions)
    return()
  endif()
  target_precompile_headers(${unit} REUSE_FROM ${donor})
  set_target_properties(${unit} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
endfunction()

# Links the test units of every folder into the folder's programs (see ostrana_test): one
# program per folder, label kind, set of object libraries linked (their objects are in every
# process of the program: allocation counters, the GUI harness's main) and use of wx's GUI.
function(_ostrana_test_programs)
  get_property(units GLOBAL PROPERTY OSTRANA_TEST_UNITS)
  set(keys "")
  foreach(unit IN LISTS units)
    foreach(property LINK_OPTIONS LINK_FLAGS STATIC_LIBRARY_OPTIONS)
      get_target_property(value ${unit} ${property})
      if(value)
        message(FATAL_ERROR "Test ${unit} sets ${property}, which its folder's program would not have: "
          "give its ostrana_test(...) call ALONE")
      endif()
    endforeach()
    get_target_property(dir ${unit} BINARY_DIR)
    get_target_property(display ${unit} OSTRANA_TEST_DISPLAY)
    get_target_property(direct ${unit} LINK_LIBRARIES)
    set(objects "")
    foreach(library IN LISTS direct)
      if(TARGET ${library})
        get_target_property(aliased ${library} ALIASED_TARGET)
        if(aliased)
          set(library ${aliased})
        endif()
        get_target_property(type ${library} TYPE)
        if(type STREQUAL "OBJECT_LIBRARY")
          list(APPEND objects ${library})
        endif()
      endif()
    endforeach()
    list(SORT objects)
    list(REMOVE_DUPLICATES objects)
    _ostrana_link_closure(${unit} closure)
    set(gui OFF)
    if("wx_gui" IN_LIST closure)
      set(gui ON)
    endif()
    if(gui OR "wx_base" IN_LIST closure)
      _ostrana_test_pch(${unit} ${gui})
    endif()
    string(MD5 key "${dir}|${display}|${gui}|${objects}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(dir_${key} ${dir})
      set(display_${key} ${display})
      set(objects_${key} ${objects})
      set(units_${key} "")
    endif()
    list(APPEND units_${key} ${unit})
  endforeach()

  set(names "")
  foreach(key IN LISTS keys)
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${dir_${key}})
    string(REPLACE "/" "_" base "${folder}")
    if(display_${key})
      string(APPEND base "_display")
    endif()
    set(program ${base})
    set(n 1)
    while(program IN_LIST names OR TARGET ${program})
      math(EXPR n "${n} + 1")
      set(program ${base}_${n})
    endwhile()
    list(APPEND names ${program})

    # The program's table of units and their sources (paths below the source or build tree).
    set(table "// Generated by ostrana_test: the units of ${program}.\n#include \"oruTestUnits.h\"\n\nnamespace {\n")
    set(i 0)
    foreach(unit IN LISTS units_${key})
      get_target_property(sources ${unit} SOURCES)
      get_target_property(sourceDir ${unit} SOURCE_DIR)
      set(files "")
      foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|cc|cxx|c)$")
          continue()
        endif()
        if(NOT IS_ABSOLUTE ${source})
          set(source ${sourceDir}/${source})
        endif()
        cmake_path(NORMAL_PATH source)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} inBuild)
        if(inBuild)
          file(RELATIVE_PATH source ${CMAKE_BINARY_DIR} ${source})
        else()
          file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${source})
        endif()
        string(APPEND files "\"${source}\", ")
      endforeach()
      string(APPEND table "[[maybe_unused]] const bool unit${i} = oruTestUnits::declare(\"${unit}\", {${files}});\n")
      math(EXPR i "${i} + 1")
      set_target_properties(${unit} PROPERTIES OSTRANA_TEST_PROGRAM ${program})
    endforeach()
    string(APPEND table "}  // namespace\n")
    set(tableFile ${dir_${key}}/${program}_units.cpp)
    file(CONFIGURE OUTPUT ${tableFile} CONTENT "${table}" @ONLY)

    add_executable(${program} ${tableFile})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir_${key}})
    target_compile_options(${program} PRIVATE ${OSTRANA_WARNINGS})
    set(main ostrana_testunitmain)
    if("ostrana_guitest" IN_LIST objects_${key})
      set(main "")
    endif()
    target_link_libraries(${program} PRIVATE ${units_${key}} ${objects_${key}} ${main} ostrana_testunits
      ostrana_testrows GTest::gtest GTest::gmock Threads::Threads)
  endforeach()
endfunction()

# ostrana_bench(name SOURCES ... LIBS ...): one Google Benchmark program under bench/.
function(ostrana_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTRANA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ostrana_testrows benchmark::benchmark_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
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
  # The deadline is for a hang: instrumented programs on a busy machine run many times slower.
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED sanitize_${A_MODE} TIMEOUT 1800
    LABELS sanitizer
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan_suppressions.txt")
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
      set_tests_properties(sanitize_build_${mode} PROPERTIES FIXTURES_SETUP sanitize_${mode} TIMEOUT 3000
        LABELS sanitizer)
    endif()
  endforeach()
  # One tree at a time: two trees building side by side each get half the cores for the
  # whole of both builds, and neither's tests can start until its own tree is done.
  if(TEST sanitize_build_address AND TEST sanitize_build_thread)
    set_tests_properties(sanitize_build_thread PROPERTIES DEPENDS sanitize_build_address)
  endif()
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

# Test registration helpers.
#
#   velmora_add_unit_test(NAME SOURCES a.cpp ... LIBRARIES lib ... [TIMEOUT s])
#       A GoogleTest program without a display; every case becomes a CTest test
#       labelled "unit".
#   velmora_add_gui_test(NAME SOURCES ... LIBRARIES ... [WM] [TIMEOUT s])
#       A GoogleTest program that needs an X display: each case runs in its own
#       private Xvfb and D-Bus session (tests/support/gui-session.sh), with
#       openbox as window manager when WM is given. Labelled "gui".
#   velmora_add_keyring_test(NAME SOURCES ... LIBRARIES ... [TIMEOUT s])
#       A GoogleTest program for the desktop keyring: each case runs in its own
#       private D-Bus session with a gnome-keyring-daemon whose login keyring
#       is unlocked with a test password (tests/support/keyring-session.sh).
#       Labelled "keyring".
find_package(GTest REQUIRED)
include(GoogleTest)

set(VELMORA_GUI_SESSION "${CMAKE_SOURCE_DIR}/tests/support/gui-session.sh")
set(VELMORA_SWAY_SESSION "${CMAKE_SOURCE_DIR}/tests/support/sway-session.sh")
set(VELMORA_KEYRING_SESSION "${CMAKE_SOURCE_DIR}/tests/support/keyring-session.sh")

function(_velmora_gtest kind name)
  cmake_parse_arguments(T "WM" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  if(kind STREQUAL "gui")
    if(T_WM)
      set(launcher "${VELMORA_GUI_SESSION};--wm")
    else()
      set(launcher "${VELMORA_GUI_SESSION}")
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  elseif(kind STREQUAL "keyring")
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${VELMORA_KEYRING_SESSION}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${kind} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

function(velmora_add_unit_test name)
  _velmora_gtest(unit ${name} ${ARGN})
endfunction()

function(velmora_add_gui_test name)
  _velmora_gtest(gui ${name} ${ARGN})
endfunction()

function(velmora_add_keyring_test name)
  _velmora_gtest(keyring ${name} ${ARGN})
endfunction()

#   velmora_add_fuzz_test(NAME SOURCES a.cpp ... [LIBRARIES lib ...] [SECONDS s]
#                         [RSS_LIMIT_MB m] [MALLOC_LIMIT_MB a])
#       A libFuzzer program (clang, with ASan and UBSan) and a CTest test that
#       runs it for SECONDS (default 30), labelled "fuzz"; a run past m MiB of
#       memory (default 2048) or one allocation of a MiB or more (default m)
#       fails. The committed corpus
#       next to the CMakeLists holds the seeds and every input that once found
#       a fault; new inputs go to the build tree's corpus.
function(velmora_add_fuzz_test name)
  cmake_parse_arguments(F "" "SECONDS;RSS_LIMIT_MB;MALLOC_LIMIT_MB" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  if(NOT F_RSS_LIMIT_MB)
    set(F_RSS_LIMIT_MB 2048)
  endif()
  # One allocation past this ends the run as a failure (libFuzzer's default
  # is the RSS limit).
  if(NOT F_MALLOC_LIMIT_MB)
    set(F_MALLOC_LIMIT_MB ${F_RSS_LIMIT_MB})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBRARIES})

  set(work_corpus "${CMAKE_CURRENT_BINARY_DIR}/corpus")
  file(MAKE_DIRECTORY "${work_corpus}")
  add_test(NAME ${name}_${F_SECONDS}s
    COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=20 -rss_limit_mb=${F_RSS_LIMIT_MB} -malloc_limit_mb=${F_MALLOC_LIMIT_MB}
            -print_final_stats=1
            "${work_corpus}" "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  set_tests_properties(${name}_${F_SECONDS}s PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

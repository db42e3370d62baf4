# Helpers shared by every layer's CMakeLists.txt.

# tavlin_library(NAME SOURCES ... [DEPS ...])
# One static library per layer; DEPS are the layers it may use.
function(tavlin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tavlin_tests(LAYER SOURCES ... [DEPS ...])
# The tests of one layer form one executable, registered as one ctest test,
# so a cross build starts its emulator once per layer rather than per case.
function(tavlin_tests layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TAVLIN_TESTS)
    return()
  endif()
  set(exe ${layer}_tests)
  add_executable(${exe} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/skip_report.cpp)
  target_link_libraries(${exe} PRIVATE ${layer} ${ARG_DEPS} GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE TAVLIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${layer} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${layer} PROPERTIES TIMEOUT ${TAVLIN_TEST_TIMEOUT})
endfunction()

# A test that hangs fails after this many seconds instead of stalling the
# run; the slowest test program takes well under a minute, even under the
# sanitizers or Wine.
set(TAVLIN_TEST_TIMEOUT 300)

# tavlin_layer(NAME [DEPS ...] [TEST_DEPS ...])
# The usual shape of a layer: every .cpp of the folder (and its
# subfolders) goes into the library, every *_test.cpp into its tests.
function(tavlin_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  foreach(src IN LISTS all)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  tavlin_library(${name} SOURCES ${lib_sources} DEPS ${ARG_DEPS})
  if(test_sources)
    tavlin_tests(${name} SOURCES ${test_sources} DEPS ${ARG_TEST_DEPS})
  endif()
endfunction()

# tavlin_test_oracles(TARGET [OPENSSL] [NETTLE])
# Links a native test program with the independent references it checks
# against (zlib; with OPENSSL also OpenSSL's libcrypto, with NETTLE also
# nettle, the reference for Twofish and Blowfish) and turns on the
# comparisons (TAVLIN_TEST_ORACLES). They are required: without them those
# comparisons would compile away and the suite would still pass. The MinGW
# builds have no such libraries and run the known answers alone.
function(tavlin_test_oracles target)
  cmake_parse_arguments(ARG "OPENSSL;NETTLE" "" "" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_package(ZLIB)
  if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "zlib's development files were not found; the tests compare with zlib. "
                        "Install zlib1g-dev (scripts/install-deps.sh does), or configure with -DTAVLIN_TESTS=OFF.")
  endif()
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  if(ARG_OPENSSL)
    find_package(OpenSSL COMPONENTS Crypto)
    if(NOT OpenSSL_FOUND)
      message(FATAL_ERROR "OpenSSL's development files were not found; the tests compare with OpenSSL. "
                          "Install libssl-dev (scripts/install-deps.sh does), or configure with -DTAVLIN_TESTS=OFF.")
    endif()
    target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
  endif()
  if(ARG_NETTLE)
    # nettle ships no CMake package.
    find_path(NETTLE_INCLUDE_DIR nettle/twofish.h)
    find_library(NETTLE_LIBRARY NAMES nettle)
    if(NOT NETTLE_INCLUDE_DIR OR NOT NETTLE_LIBRARY)
      message(FATAL_ERROR "nettle's development files were not found; the tests compare with nettle. "
                          "Install nettle-dev (scripts/install-deps.sh does), or configure with -DTAVLIN_TESTS=OFF.")
    endif()
    target_include_directories(${target} PRIVATE ${NETTLE_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${NETTLE_LIBRARY})
  endif()
  target_compile_definitions(${target} PRIVATE TAVLIN_TEST_ORACLES=1)
endfunction()

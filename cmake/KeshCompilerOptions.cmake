# Warnings and sanitizers for every target of the project.
add_compile_options(
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wformat=2 -Wcast-qual -Wundef)
# GCC 12 reports std::optional members as maybe-uninitialized where they are not (its flow
# analysis misfires at -O2 and under sanitizers); definite uses stay errors via -Wuninitialized.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
endif()
if(KESH_WERROR)
    add_compile_options(-Werror)
endif()

if(KESH_SANITIZE)
    set(_kesh_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${_kesh_sanitize})
    add_link_options(${_kesh_sanitize})
endif()

# kesh_add_test(NAME SOURCES... LIBS... [RESOURCE_LOCK LOCK]): one GoogleTest executable,
# registered with ctest. Tests that share LOCK never run at the same time (for example tests that
# broadcast the product's own names on the session bus, which every test process hears).
function(kesh_add_test name)
    cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        KESH_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KESH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(ARG_RESOURCE_LOCK)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
            PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

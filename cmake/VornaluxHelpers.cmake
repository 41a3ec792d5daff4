# Adds every listed subdirectory that exists, so areas can land one at a time.
function(vornalux_add_subdirectories)
    foreach(sub IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
            add_subdirectory(${sub})
        endif()
    endforeach()
endfunction()

# vornalux_feature(<name> [DEPENDS <features…>])
# A feature's library, vornalux_feature_<name>: the shared UI layer below it and the features it leans on,
# nothing else. scripts/check-layers reads these declarations (keep each on the feature's own CMakeLists),
# so an include of a feature not named here fails the build. The umbrella vornalux_features links them all.
function(vornalux_feature name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    set(target vornalux_feature_${name})
    add_library(${target} STATIC)
    target_link_libraries(${target} PUBLIC vornalux_ui)
    foreach(dependency IN LISTS ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC vornalux_feature_${dependency})
    endforeach()
    target_link_libraries(vornalux_features INTERFACE ${target})
    add_dependencies(${target} vornalux_layer_check)
endfunction()

# vornalux_add_test(<name> SOURCES <files…> LIBS <targets…> [ENV <VAR=value…>] [LABELS <labels…>])
# One Qt Test executable per area, registered with CTest. Widget tests need a platform even without a
# display, so every test runs offscreen unless it says otherwise.
function(vornalux_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set(env "QT_QPA_PLATFORM=offscreen" "VORNALUX_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output"
            "VORNALUX_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
    if(ARG_ENV)
        list(APPEND env ${ARG_ENV})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

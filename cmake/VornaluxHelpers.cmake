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
    # A static library links nothing, so a call into a feature that is not declared would only show in the
    # final program. This shared library holds every object of the feature and links nothing but what it
    # declares, with no symbol left undefined: such a call fails the build here. (ELF linkers only; the
    # sanitizer and fuzz builds leave their runtimes' symbols to the program.)
    if(VORNALUX_FEATURE_LINK_CHECK)
        add_library(${target}_link_check SHARED ${PROJECT_SOURCE_DIR}/cmake/FeatureLinkCheck.cpp)
        set_target_properties(${target}_link_check PROPERTIES AUTOMOC OFF)
        target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
        target_link_options(${target}_link_check PRIVATE -Wl,--no-undefined)
    endif()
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

# Gives TARGET an include root of its own in the build tree, holding only src/FOLDER under its own
# path, and exports it to whatever links TARGET. Includes are written "layer/..." from src/, so one
# of a layer the target does not link, directly or below, finds no file and fails to compile.
function(nuvexo_include_root TARGET FOLDER)
    set(root ${CMAKE_BINARY_DIR}/include/${TARGET})
    cmake_path(GET FOLDER PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${FOLDER} ${root}/${FOLDER} SYMBOLIC)
    target_include_directories(${TARGET} PUBLIC ${root})
endfunction()

# One static library per layer, built from the sources it lists; its tests live in
# <layer>/tests, one executable per *Test.cpp, registered with CTest.
#   SOURCES        the layer's own units, headers beside their sources
#   LINKS          what the layer's public headers need, so its callers get it too
#   PRIVATE_LINKS  what only its sources use (a C library behind one of its units)
#   TEST_LINKS     what its tests link beside the layer
#   TEST_SUPPORT   the helpers of tests/ that every one of its tests is built with
function(nuvexo_layer NAME)
    cmake_parse_arguments(L "" "" "SOURCES;LINKS;PRIVATE_LINKS;TEST_LINKS;TEST_SUPPORT" ${ARGN})
    add_library(${NAME} STATIC ${L_SOURCES})
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    nuvexo_include_root(${NAME} ${folder})
    target_link_libraries(${NAME} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
    list(TRANSFORM L_TEST_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_property(GLOBAL APPEND PROPERTY NUVEXO_LAYERS ${NAME})
    set_property(GLOBAL PROPERTY NUVEXO_LAYER_DIR_${NAME} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL PROPERTY NUVEXO_LAYER_TEST_LINKS_${NAME} ${L_TEST_LINKS})
    set_property(GLOBAL PROPERTY NUVEXO_LAYER_TEST_SUPPORT_${NAME} ${L_TEST_SUPPORT})
endfunction()

# How long a test may run before it counts as hung, so that a hang fails in seconds: a few times
# its run in a normal build with the whole suite running beside it, with room for a 2-core machine,
# and never under the default, which the quick tests (a second or less) get. The sanitizers' builds
# run slower (AddressSanitizer's two to eight times, ThreadSanitizer's four to thirteen in their
# steps' runs) and scale every time-out.
set(NUVEXO_TEST_TIMEOUT_DEFAULT 20)
set(NUVEXO_TEST_TIMEOUTS
    # test                          seconds   (normal run on 15 cores with ctest -j6)
    app_BadStoreTest                60        # 6.6 s
    audit_KilledSavesTest           45        # 4.3 s
    audit_AuditPeriodTest           30        # 2.1 s
    audit_UserLocaleFilesTest       30        # 2.0 s
    app_ExportFullDiskTest          30        # 1.8 s
    export_WorkbookExportTest       30        # 1.7 s
    platform_OracleNumberTest       30        # 1.4 s
    audit_StoresTest                30        # 1.3 s
    app_AuditTabTest                30        # 1.2 s
    app_ExportTest                  30        # 1.1 s
    app_UserLocaleWindowFilesTest   30        # 1.0 s
    snapshot_SaleCostRulesTest      30)       # 1.0 s
if(NUVEXO_SANITIZE)
    set(NUVEXO_TEST_TIMEOUT_SCALE 4)
elseif(NUVEXO_SANITIZE_THREAD)
    set(NUVEXO_TEST_TIMEOUT_SCALE 8)
else()
    set(NUVEXO_TEST_TIMEOUT_SCALE 1)
endif()

# Gives the registered test NAME its time-out from the table above.
function(nuvexo_test_timeout NAME)
    set(seconds ${NUVEXO_TEST_TIMEOUT_DEFAULT})
    list(FIND NUVEXO_TEST_TIMEOUTS ${NAME} at)
    if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        list(GET NUVEXO_TEST_TIMEOUTS ${at} seconds)
    endif()
    math(EXPR seconds "${seconds} * ${NUVEXO_TEST_TIMEOUT_SCALE}")
    set_tests_properties(${NAME} PROPERTIES TIMEOUT ${seconds})
endfunction()

# Registers one GoogleTest executable. Tests find their data through NUVEXO_TEST_DATA and
# the built programs through NUVEXO_BIN_DIR, never through relative paths.
function(nuvexo_add_test NAME)
    cmake_parse_arguments(T "" "DATA" "SOURCES;LINKS" ${ARGN})
    add_executable(${NAME} ${T_SOURCES})
    set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${NAME} PRIVATE ${T_LINKS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${NAME} PRIVATE
        NUVEXO_TEST_DATA="${T_DATA}"
        NUVEXO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        NUVEXO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${NAME} COMMAND ${NAME})
    set_tests_properties(${NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
    nuvexo_test_timeout(${NAME})
endfunction()

# Every <layer>/tests/*Test.cpp becomes a test that links its layer.
function(nuvexo_add_layer_tests)
    get_property(layers GLOBAL PROPERTY NUVEXO_LAYERS)
    foreach(layer ${layers})
        get_property(dir GLOBAL PROPERTY NUVEXO_LAYER_DIR_${layer})
        get_property(extra GLOBAL PROPERTY NUVEXO_LAYER_TEST_LINKS_${layer})
        get_property(helpers GLOBAL PROPERTY NUVEXO_LAYER_TEST_SUPPORT_${layer})
        file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*Test.cpp)
        foreach(test ${tests})
            get_filename_component(name ${test} NAME_WE)
            nuvexo_add_test(${layer}_${name} SOURCES ${test} ${helpers} LINKS ${layer} ${extra} DATA ${dir}/tests/data)
        endforeach()
    endforeach()
endfunction()

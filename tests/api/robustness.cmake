# libdvdtitles under threads, faults and hostile input, included at the end
# of this folder's CMakeLists.txt. Each program links the library's static
# form, so that the allocator and the descriptor calls wrapped at link time
# (tests/support) reach the library's own.
set(robustness ${CMAKE_CURRENT_LIST_DIR})
string(REPLACE ";" "," robustness_fixture_discs "${TITLEMAP_FIXTURE_DISCS}")
set(robustness_places TITLEMAP_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample" TITLEMAP_IMAGES_DIR="${TITLEMAP_TEST_IMAGES}"
    TITLEMAP_FIXTURES_DIR="${TITLEMAP_FIXTURES_DIR}" TITLEMAP_FIXTURE_DISCS="${robustness_fixture_discs}")

# Every call's result for one disc, to compare two reads whole.
add_library(dvdtitles_disc_record STATIC ${robustness}/disc_record.cpp)
target_link_libraries(dvdtitles_disc_record PUBLIC dvdtitles_api_static)

if("${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=thread")
    # Under ThreadSanitizer alone (the tsan preset): many threads at once,
    # with start called meanwhile. Nothing wrapped: the fault plans are the
    # one thread's.
    find_package(Threads REQUIRED)
    add_executable(dvdtitles_threads_tests ${robustness}/threads_test.cpp)
    target_link_libraries(dvdtitles_threads_tests PRIVATE dvdtitles_disc_record titlemap_static Threads::Threads
        GTest::gtest_main)
    target_compile_definitions(dvdtitles_threads_tests PRIVATE ${robustness_places})
    # Its eight threads reading at once, beside one calling start.
    titlemap_gtest_suite(dvdtitles_threads_tests FIXTURES disc_images PROCESSORS 8)
else()
    # The process as the library found it, and the fault sweeps; operator
    # new through malloc, so that the sweeps fail the C++ allocations too.
    add_executable(dvdtitles_robustness_tests ${robustness}/process_state_test.cpp ${robustness}/fault_sweep_test.cpp
        ${robustness}/reader_test.cpp)
    target_link_libraries(dvdtitles_robustness_tests PRIVATE dvdtitles_disc_record titlemap_test_support
        titlemap_new_through_malloc titlemap_json GTest::gtest_main)
    target_compile_definitions(dvdtitles_robustness_tests PRIVATE ${robustness_places})
    if(WIN32)
        target_link_options(dvdtitles_robustness_tests PRIVATE -static)
    endif()
    if(TITLEMAP_TEST_PER_CASE)
        titlemap_gtest_suite(dvdtitles_robustness_tests FIXTURES disc_images)
    else()
        # One process under valgrind: none of its cases reads the real discs.
        add_test(NAME dvdtitles_robustness COMMAND ${TITLEMAP_TEST_RUNNER} $<TARGET_FILE:dvdtitles_robustness_tests>)
        set_tests_properties(dvdtitles_robustness PROPERTIES FIXTURES_REQUIRED disc_images
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
endif()

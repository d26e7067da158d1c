# The transport's benchmark: its own program, on the production library's
# objects (the seam with the trace code, and the operating system's calls
# straight), against a card server it starts itself. Run it from a release
# build: build/release/bench/kyn_bench_transport.
list(FILTER KYN_BENCH_SOURCES EXCLUDE REGEX "bench_(transport|card_clock)\\.cpp$")
if(WIN32 OR NOT KYN_BUILD_APPS)
  return()
endif()
add_executable(kyn_bench_transport ${CMAKE_CURRENT_SOURCE_DIR}/bench_transport.cpp
               $<TARGET_OBJECTS:kyn_core> $<TARGET_OBJECTS:kyn_platform_direct>)
kyn_client_options(kyn_bench_transport)
target_include_directories(kyn_bench_transport PRIVATE ${PROJECT_SOURCE_DIR}/src
                           ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(kyn_bench_transport PRIVATE
  KYN_CARD_SERVER="$<TARGET_FILE:kynvarlex-card>")
target_link_libraries(kyn_bench_transport PRIVATE benchmark::benchmark)
add_dependencies(kyn_bench_transport kynvarlex-card)
if(KYN_BUILD_TESTS)
  add_test(NAME bench_transport_smoke
    COMMAND kyn_bench_transport --benchmark_min_time=0.0001 --kyn_trips=200)
endif()

# The card server on the virtual clock: a minute of motion through the production library.
add_executable(kyn_bench_card_clock ${CMAKE_CURRENT_SOURCE_DIR}/bench_card_clock.cpp)
kyn_client_options(kyn_bench_card_clock)
target_compile_definitions(kyn_bench_card_clock PRIVATE
  KYN_CARD_SERVER="$<TARGET_FILE:kynvarlex-card>")
target_link_libraries(kyn_bench_card_clock PRIVATE kynvarlex benchmark::benchmark)
add_dependencies(kyn_bench_card_clock kynvarlex-card)
if(KYN_BUILD_TESTS)
  add_test(NAME bench_card_clock_smoke COMMAND kyn_bench_card_clock --benchmark_min_time=0.0001)
endif()

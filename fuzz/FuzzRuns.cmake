# The fixed fuzz runs of the test suite, as ctest tests. Each target starts from its seed
# corpus (corpus/<target>/) with its dictionary and runs a fixed number of inputs from a
# fixed seed, so a run is the same each time; a crash, a leak, a failed check or an input
# that takes longer than the time-out fails the test. The targets come from a fuzz build
# (QUVIX_FUZZ); the test build registers them too when told where that build is.
#
#     quvix_add_fuzz_runs(<folder that holds the fuzz targets>)

set(QUVIX_FUZZ_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Runs: about 30 s each on the project's 2-core machine when it is idle.
set(QUVIX_FUZZ_RUNS fuzz_update_list 100000 4096 update_list.dict
                    fuzz_registry 110000 4096 registry.dict
                    fuzz_log 6000 10000 log.dict)

function(quvix_add_fuzz_runs folder)
    set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts)
    file(MAKE_DIRECTORY ${artifacts})
    set(runs ${QUVIX_FUZZ_RUNS})
    while(runs)
        list(POP_FRONT runs name count max_len dictionary)
        # The seeds are named in a list file, not given as a corpus folder, which
        # libFuzzer would write its finds into.
        file(GLOB seeds CONFIGURE_DEPENDS LIST_DIRECTORIES false
             ${QUVIX_FUZZ_SOURCE_DIR}/corpus/${name}/*)
        list(JOIN seeds "," seed_list)
        set(seed_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.seeds)
        file(WRITE ${seed_file} "${seed_list}")
        add_test(NAME ${name}
                 COMMAND ${folder}/${name} -seed=1 -runs=${count} -max_len=${max_len}
                         -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                         -dict=${QUVIX_FUZZ_SOURCE_DIR}/${dictionary}
                         -seed_inputs=@${seed_file}
                         -artifact_prefix=${artifacts}/${name}-)
        set_tests_properties(${name} PROPERTIES
            TIMEOUT 900
            LABELS fuzz
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endwhile()
endfunction()

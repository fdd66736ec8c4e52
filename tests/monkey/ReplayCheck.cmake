# A seeded monkey run writes its log; a replay of that log must run the same events with the same
# outcome (run or skipped), line for line. Called by ctest with MONKEY, XVFB_RUN (the command that
# gives the run its own X server, a list) and WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND ${XVFB_RUN} "${MONKEY}" --seed 7 --events 150 --log "${WORK_DIR}/seeded.log"
                RESULT_VARIABLE seeded)
if(NOT seeded EQUAL 0)
    message(FATAL_ERROR "the seeded run failed (${seeded}); see ${WORK_DIR}/seeded.log")
endif()

execute_process(COMMAND ${XVFB_RUN} "${MONKEY}" --replay "${WORK_DIR}/seeded.log" --log "${WORK_DIR}/replayed.log"
                RESULT_VARIABLE replayed)
if(NOT replayed EQUAL 0)
    message(FATAL_ERROR "the replay failed (${replayed}); see ${WORK_DIR}/replayed.log")
endif()

# The first line names the command; every event line after it must be the same.
file(STRINGS "${WORK_DIR}/seeded.log" a)
file(STRINGS "${WORK_DIR}/replayed.log" b)
list(REMOVE_AT a 0)
list(REMOVE_AT b 0)
list(LENGTH a count)
if(count LESS 150)
    message(FATAL_ERROR "the seeded log holds ${count} lines, fewer than its 150 events")
endif()
if(NOT a STREQUAL b)
    message(FATAL_ERROR "the replay differs from the seeded run: compare ${WORK_DIR}/seeded.log and replayed.log")
endif()

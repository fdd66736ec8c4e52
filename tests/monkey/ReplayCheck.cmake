# A seeded monkey run writes its log; a replay of that log must run the same events with the same
# outcome (run or skipped), event for event. Called by ctest with MONKEY, XVFB_RUN (the command that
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

# Every event line (its index first) must be the same, with whether it ran; the comment lines
# between them (the command, what the browser answered, the counts at the end) may differ with the
# machine's timing.
file(STRINGS "${WORK_DIR}/seeded.log" a REGEX "^[0-9]")
file(STRINGS "${WORK_DIR}/replayed.log" b REGEX "^[0-9]")
list(LENGTH a count)
if(count LESS 150)
    message(FATAL_ERROR "the seeded log holds ${count} lines, fewer than its 150 events")
endif()
if(NOT a STREQUAL b)
    message(FATAL_ERROR "the replay differs from the seeded run: compare ${WORK_DIR}/seeded.log and replayed.log")
endif()

# Runs the nibblebox program the way the README and scripts do, and checks what it leaves.
#   -DPROGRAM=path -DWORK=dir
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The sample scene, 30 frames headless, a picture at the end.
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/data --seed 7 --frames 30 --screenshot ${WORK}/sample.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nibblebox exited with ${rc}:\n${out}${err}")
endif()
file(READ ${WORK}/sample.png signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "no PNG written: ${signature}\n${err}")
endif()
if(NOT err MATCHES "Random: seed 7")
  message(FATAL_ERROR "the seed is not logged:\n${err}")
endif()

# A broken scene file: no picture, exit 1, one line naming the file and the fault.
file(WRITE ${WORK}/broken.scenepack "{\"format\": \"nibblebox-scene\", \"version\": 1, \"root\": {\"children\": [{\"kind\": \"layer\", \"name\": \"Canvas\", \"children\": [{\"kind\": \"blob\"}]}]}}")
execute_process(COMMAND ${PROGRAM} --headless --scene ${WORK}/broken.scenepack --frames 5 --screenshot ${WORK}/broken.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR EXISTS ${WORK}/broken.png)
  message(FATAL_ERROR "a broken scene was shown:\n${err}")
endif()
if(NOT err MATCHES "broken.scenepack: /Canvas/\\[0\\]: unknown kind \"blob\"")
  message(FATAL_ERROR "the fault is not named:\n${err}")
endif()

# A bad option: exit 2 with the usage.
execute_process(COMMAND ${PROGRAM} --window big RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--window takes WIDTHxHEIGHT")
  message(FATAL_ERROR "a bad option was not refused (${rc}):\n${err}")
endif()

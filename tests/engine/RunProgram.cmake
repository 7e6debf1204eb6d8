# Runs the nibblebox program the way the README and scripts do, and checks what it leaves.
#   -DPROGRAM=path -DPNG_CHECK=path -DWORK=dir
cmake_minimum_required(VERSION 3.16)  # empty list entries are kept (an unset variable below)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The play screen, 30 frames headless, a picture at the end that shows it.
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/data --seed 7 --frames 30 --window 270x480
                        --screenshot ${WORK}/play.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nibblebox exited with ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND ${PNG_CHECK} ${WORK}/play.png 270 480 RESULT_VARIABLE rc OUTPUT_VARIABLE picture ERROR_VARIABLE why)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the screenshot is not the play screen: ${picture}${why}\n${err}")
endif()
message(STATUS "${picture}")
if(NOT err MATCHES "Random: seed 7")
  message(FATAL_ERROR "the seed is not logged:\n${err}")
endif()

# A broken scene file: no picture, exit 1, one line naming the file and the fault.
file(WRITE ${WORK}/broken.scenepack "{\"format\": \"nibblebox-scene\", \"version\": 1, \"root\": {\"children\": [{\"kind\": \"layer\", \"name\": \"Canvas\", \"children\": [{\"kind\": \"blob\"}]}]}}")
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/data --scene ${WORK}/broken.scenepack --frames 5
                        --screenshot ${WORK}/broken.png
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

# A scripted run with nothing to play ends with an error instead of waiting for ever: no asset
# root, no play screen file, no level file.
get_filename_component(bin ${PROGRAM} DIRECTORY)
foreach(missing creator/GameScene.scenepack Levels/Level_1.json)
  string(MAKE_C_IDENTIFIER ${missing} name)
  file(COPY ${bin}/Resources/ DESTINATION ${WORK}/${name})
  file(REMOVE ${WORK}/${name}/${missing})
endforeach()
foreach(case "no-assets|there is no play screen"
             "creator_GameScene_scenepack|GameScene.scenepack: no such file.*there is no play screen"
             "Levels_Level_1_json|the level cannot be played")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 assets)
  list(GET case 1 expected)
  execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/data --assets ${WORK}/${assets} --level 1 --autoplay 5
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc MATCHES "^[0-9]+$" OR rc EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "--autoplay with ${assets} did not end with an error (${rc}):\n${err}")
  endif()
endforeach()

# Where progress goes without HOME: the home in the password database, never the working
# directory. Only the chosen path is checked here (nothing is written to the real home); the
# run that writes gets a directory of its own.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND getent passwd ${uid} OUTPUT_VARIABLE entry OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE ":" ";" entry "${entry}")
list(GET entry 5 home)
file(MAKE_DIRECTORY ${WORK}/cwd)
foreach(case "|${home}/.local/share/nibblebox"
             "HOME=relative/home|${home}/.local/share/nibblebox"
             "HOME=${WORK}/home|${WORK}/home/.local/share/nibblebox"
             "XDG_DATA_HOME=relative/data|${home}/.local/share/nibblebox"
             "XDG_DATA_HOME=${WORK}/xdg|${WORK}/xdg/nibblebox")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 variable)
  list(GET case 1 expected)
  execute_process(COMMAND env -i ${variable} ${PROGRAM} --print-data-dir WORKING_DIRECTORY ${WORK}/cwd
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "with only '${variable}' set the data directory is '${out}', not '${expected}' (${rc}):\n${err}")
  endif()
endforeach()
execute_process(COMMAND env -i HOME=${WORK}/home ${PROGRAM} --headless --frames 3 WORKING_DIRECTORY ${WORK}/cwd
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
execute_process(COMMAND stat -c %a ${WORK}/home/.local ${WORK}/home/.local/share ${WORK}/home/.local/share/nibblebox
                OUTPUT_VARIABLE modes OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/home/.local/share/nibblebox/settings.sqlite OR NOT modes STREQUAL "700\n700\n700")
  message(FATAL_ERROR "the progress is not kept in a private folder of the home (${rc}, modes ${modes}):\n${err}")
endif()
execute_process(COMMAND env -i ${PROGRAM} --headless --data-dir ${WORK}/given --frames 3 WORKING_DIRECTORY ${WORK}/cwd
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB left ${WORK}/cwd/*)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/given/settings.sqlite OR left OR NOT err MATCHES "data ${WORK}/given")
  message(FATAL_ERROR "--data-dir did not win, or the working directory was written to (${rc}, ${left}):\n${err}")
endif()

# Two copies on one data directory.
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/SecondCopy.sh ${PROGRAM} ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${out}${err}")
endif()
message(STATUS "${out}")

# Runs the nibblebox program on files of thousands of nested brackets: a scene file and a level
# file are each refused with one clear line and the program ends normally, never by a signal.
#   -DPROGRAM=path -DASSETS=the built asset root -DWORK=dir
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "[" 200000 twoHundredThousand)
string(REPEAT "[" 60000 sixtyThousand)

# An asset root of links to the real one, with two level files of brackets. Levels/ and
# creator/ are folders of their own so that nothing is written into the real asset root.
file(MAKE_DIRECTORY ${WORK}/assets)
file(GLOB entries RELATIVE ${ASSETS} ${ASSETS}/*)
foreach(entry ${entries})
  if(entry STREQUAL "Levels" OR entry STREQUAL "creator")
    file(MAKE_DIRECTORY ${WORK}/assets/${entry})
    file(GLOB files RELATIVE ${ASSETS}/${entry} ${ASSETS}/${entry}/*)
    foreach(name ${files})
      file(CREATE_LINK ${ASSETS}/${entry}/${name} ${WORK}/assets/${entry}/${name} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${ASSETS}/${entry} ${WORK}/assets/${entry} SYMBOLIC)
  endif()
endforeach()
file(REMOVE ${WORK}/assets/Levels/Level_2.json ${WORK}/assets/Levels/Level_3.json)
file(WRITE ${WORK}/assets/Levels/Level_2.json "${twoHundredThousand}")
file(WRITE ${WORK}/assets/Levels/Level_3.json "{\"tiles\": ${sixtyThousand}")
file(WRITE ${WORK}/deep.scenepack "${twoHundredThousand}")

# Runs the program; fails unless it exited with `expected` and logged the line matching `pattern`.
function(expect_refused name expected pattern)
  execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/data-${name} --assets ${WORK}/assets --frames 5 ${ARGN}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: nibblebox ended with ${rc}, not ${expected}:\n${out}${err}")
  endif()
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: no line says what is wrong (wanted ${pattern}):\n${err}")
  endif()
  if(err MATCHES "${WORK}/assets/")
    message(FATAL_ERROR "${name}: a message names the path on disk:\n${err}")
  endif()
endfunction()

# A scene file given by its path on disk, and one under the asset root.
expect_refused(scene 1 "scene reader: ${WORK}/deep.scenepack: too deeply nested \\(more than 64 levels\\) at byte 64"
               --scene ${WORK}/deep.scenepack)
file(WRITE ${WORK}/assets/creator/Deep.scenepack "${twoHundredThousand}")
expect_refused(assetScene 1 "scene reader: creator/Deep.scenepack: too deeply nested \\(more than 64 levels\\) at byte 64"
               --scene creator/Deep.scenepack)

# Level files: the game opens and says the level cannot be played.
expect_refused(deepLevel 0 "Level: Levels/Level_3.json: too deeply nested \\(more than 64 levels\\) at byte 73"
               --level 3)
expect_refused(largeLevel 0 "Level: Levels/Level_2.json: larger than 65536 bytes" --level 2)

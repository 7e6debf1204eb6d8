# Runs the nibblebox program as a player starts it from a terminal: without a display, in a
# window (SDL's dummy driver is a window as far as the game knows), and headless on a screen.
#   -DPROGRAM=path -DPNG_CHECK=path -DWORK=dir
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# No display: one line that says so and names --headless, exit 1, nothing created. Also with a
# DISPLAY where nothing answers, where SDL would fall back to drawing nowhere.
foreach(display "" "DISPLAY=:4242")
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ${display}
                          ${PROGRAM} --data-dir ${WORK}/no-display --frames 5
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "nibblebox: there is no display to show a window on [^\n]*; nibblebox --headless runs without one"
     OR EXISTS ${WORK}/no-display)
    message(FATAL_ERROR "without a display (${display}) the program did not refuse to start (${rc}):\n${out}${err}")
  endif()
endforeach()

# A window run: the log goes into the data directory, the terminal gets one line saying where.
foreach(run 1 2)
  execute_process(COMMAND ${PROGRAM} --data-dir ${WORK}/window --frames 5 --window 180x320
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  file(READ ${WORK}/window/nibblebox.log log)
  if(NOT rc EQUAL 0 OR NOT err MATCHES "the log is in ${WORK}/window/nibblebox.log" OR err MATCHES "nibblebox: assets"
     OR NOT log MATCHES "nibblebox: assets [^\n]*, data ${WORK}/window\n")
    message(FATAL_ERROR "run ${run} in a window did not log into the data directory (${rc}):\n${err}\n--- the file:\n${log}")
  endif()
endforeach()
# The run before is kept beside it.
if(NOT EXISTS ${WORK}/window/nibblebox.log.1)
  message(FATAL_ERROR "the first run's log was not kept as nibblebox.log.1")
endif()

# --log - sends it to the terminal, and no file is written.
execute_process(COMMAND ${PROGRAM} --data-dir ${WORK}/terminal --frames 5 --window 180x320 --log -
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT err MATCHES "nibblebox: assets" OR EXISTS ${WORK}/terminal/nibblebox.log)
  message(FATAL_ERROR "--log - did not log to the terminal (${rc}):\n${err}")
endif()

# A log file that cannot be written: the log stays on the terminal, with the reason.
execute_process(COMMAND ${PROGRAM} --data-dir ${WORK}/unwritable --frames 5 --window 180x320
                        --log ${WORK}/no-such-folder/game.log
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT err MATCHES "cannot write the log to ${WORK}/no-such-folder/game.log: No such file or directory; the log goes to the terminal"
   OR NOT err MATCHES "nibblebox: assets")
  message(FATAL_ERROR "an unwritable log file did not fall back to the terminal (${rc}):\n${err}")
endif()

# Headless keeps the terminal; --log FILE writes that file instead.
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/headless --frames 3
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT err MATCHES "nibblebox: assets" OR EXISTS ${WORK}/headless/nibblebox.log)
  message(FATAL_ERROR "a headless run did not log to the terminal (${rc}):\n${err}")
endif()
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/headless --frames 3 --log ${WORK}/chosen.log
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
file(READ ${WORK}/chosen.log log)
if(NOT rc EQUAL 0 OR err MATCHES "nibblebox: assets" OR NOT log MATCHES "nibblebox: assets")
  message(FATAL_ERROR "--log FILE did not write that file (${rc}):\n${err}\n--- the file:\n${log}")
endif()

# Any screen, headless, as a picture: the map of world 2.
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/map --screen world-map --world 2 --frames 5
                        --window 270x480 --screenshot ${WORK}/world-2.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0 OR err MATCHES "could not be loaded")
  message(FATAL_ERROR "--screen world-map --world 2 did not show the map (${rc}):\n${err}")
endif()
execute_process(COMMAND ${PNG_CHECK} ${WORK}/world-2.png 270 480 RESULT_VARIABLE rc OUTPUT_VARIABLE picture ERROR_VARIABLE why)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the world map's picture shows nothing: ${picture}${why}\n${err}")
endif()
# A bad screen never starts the game.
execute_process(COMMAND ${PROGRAM} --headless --data-dir ${WORK}/map --screen map --frames 5
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--screen takes one of launch, login")
  message(FATAL_ERROR "a bad --screen was not refused (${rc}):\n${err}")
endif()

# Exports the sample two-clip timeline through the Java layer and compares the dump of the written MP4 with the
# committed one. Run with -DUPDATE=ON to rewrite the committed dump instead.
# Needs: JAVA, CLASSPATH, LIBRARY_PATH, DUMP (the dump tool), WORK (a scratch directory), GOLDEN (the dump file).
file(MAKE_DIRECTORY "${WORK}")
set(clips)
foreach(source "testsrc2=size=1280x720:rate=30" "mandelbrot=size=1280x720:rate=30")
  string(REGEX REPLACE "=.*" "" name "${source}")
  set(clip "${WORK}/${name}.mp4")
  execute_process(COMMAND ffmpeg -v error -y -f lavfi -i ${source} -f lavfi -i sine=frequency=440:sample_rate=48000
                          -t 2 -c:v libx264 -pix_fmt yuv420p -g 30 -c:a aac -ar 48000 -ac 2 ${clip}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make ${clip}")
  endif()
  list(APPEND clips "${clip}")
endforeach()
set(out "${WORK}/export.mp4")
file(REMOVE "${out}")
execute_process(COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBRARY_PATH} -cp ${CLASSPATH}
                        com.korvane.morpa.demo.SampleTimeline ${clips} 2000 ${out}
                RESULT_VARIABLE rc OUTPUT_VARIABLE java_out ERROR_VARIABLE java_err)
if(NOT rc EQUAL 0 OR java_err MATCHES "WARNING in native method|FATAL ERROR in native method")
  message(FATAL_ERROR "export failed (${rc}):\n${java_out}\n${java_err}")
endif()
execute_process(COMMAND ${DUMP} ${out} RESULT_VARIABLE rc OUTPUT_VARIABLE dump)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the exported file cannot be read")
endif()
if(UPDATE)
  file(WRITE "${GOLDEN}" "${dump}")
  message(STATUS "wrote ${GOLDEN}")
  return()
endif()
file(WRITE "${WORK}/export.dump" "${dump}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/export.dump" "${GOLDEN}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  execute_process(COMMAND diff -u "${GOLDEN}" "${WORK}/export.dump" OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "export dump differs from ${GOLDEN}:\n${diff}")
endif()

# Exports the sample timeline through the Java layer on tiny generated media, compares the dump of the written MP4
# with the committed one and checks its frames, track times and pitch against the reference of the check tool.
# Run with -DUPDATE=ON to rewrite the committed dump instead.
# Needs: JAVA, CLASSPATH, LIBRARY_PATH, DUMP (the dump tool), CHECK (the check tool), WORK (a scratch directory),
# GOLDEN (the dump file).
file(MAKE_DIRECTORY "${WORK}")
set(size 320x180)
set(clip_ms 2000)
set(tone_hz 1000)
set(music_hz 300)
set(bt709 -colorspace bt709 -color_primaries bt709 -color_trc bt709)
set(yuv "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p")
function(make_media out)
  execute_process(COMMAND ffmpeg -v error -y ${ARGN} ${out} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make ${out}: ${err}")
  endif()
endfunction()
# A flat colour, then a clip whose red stripes move 4 pixels a frame, so that the frame shown tells the content time.
make_media("${WORK}/first.mp4" -f lavfi -i "color=c=0x3C50A0:s=${size}:r=30:d=2,${yuv}"
           -f lavfi -i sine=frequency=700:sample_rate=48000 -t 2 -c:v libx264 ${bt709} -g 30
           -c:a aac -ar 48000 -ac 2)
make_media("${WORK}/second.mp4" -f lavfi -i "color=c=black:s=${size}:r=30:d=2,format=gbrp,geq=r='128+100*sin(2*PI*(X+4*N)/80)':g=120:b=200,${yuv}"
           -f lavfi -i sine=frequency=${tone_hz}:sample_rate=48000 -t 2 -c:v libx264 ${bt709} -g 30
           -c:a aac -ar 48000 -ac 2)
make_media("${WORK}/music.m4a" -f lavfi -i sine=frequency=${music_hz}:sample_rate=48000 -t 4 -c:a aac -ar 48000 -ac 2)
# A half-transparent box in the middle of a transparent picture.
make_media("${WORK}/picture.png" -f lavfi -i "color=c=0xF0C828@0.5:s=160x90,format=rgba,pad=320:180:80:45:color=0x00000000"
           -frames:v 1)
# A sepia look-up table: 64 slices of 64 x 64 along blue, 8 x 8 of them.
function(sepia out kr kg kb)
  set(${out} "min(255,255*(${kr}*mod(X,64)+${kg}*mod(Y,64)+${kb}*(floor(X/64)+8*floor(Y/64)))/63)" PARENT_SCOPE)
endfunction()
sepia(red 0.393 0.769 0.189)
sepia(green 0.349 0.686 0.168)
sepia(blue 0.272 0.534 0.131)
make_media("${WORK}/look.png" -f lavfi -i "color=c=black:s=512x512,format=gbrp,geq=r='${red}':g='${green}':b='${blue}'"
           -frames:v 1)

set(out "${WORK}/export.mp4")
file(REMOVE "${out}")
execute_process(COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBRARY_PATH} -cp ${CLASSPATH}
                        com.korvane.morpa.demo.SampleTimeline ${WORK}/first.mp4 ${WORK}/second.mp4 ${WORK}/music.m4a
                        ${WORK}/picture.png ${WORK}/look.png ${clip_ms} ${size} ${out}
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
execute_process(COMMAND ${CHECK} ${out} ${WORK}/first.mp4 ${WORK}/second.mp4 ${WORK}/picture.png ${WORK}/look.png
                        ${clip_ms} ${tone_hz} ${music_hz}
                RESULT_VARIABLE rc OUTPUT_VARIABLE checked ERROR_VARIABLE check_err)
message(STATUS "${checked}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the export does not match the timeline:\n${checked}${check_err}")
endif()
file(WRITE "${WORK}/export.dump" "${dump}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/export.dump" "${GOLDEN}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  execute_process(COMMAND diff -u "${GOLDEN}" "${WORK}/export.dump" OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "export dump differs from ${GOLDEN}:\n${diff}")
endif()

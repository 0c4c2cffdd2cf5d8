# Runs the gallery into a fresh folder and checks that the expected images exist and are not
# empty. Called with -DGALLERY=<program> -DOUTDIR=<folder>.
file(REMOVE_RECURSE "${OUTDIR}")
execute_process(COMMAND "${GALLERY}" "${OUTDIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "code-gallery failed: ${result}")
endif()

set(expected
    static-code.png static-separator.png static-colon.png
    scroll-rest.png scroll-separator.png scroll-colon.png scroll-colon-letters.png)
foreach(direction up down)
    foreach(percent 000 025 050 075 100)
        list(APPEND expected scroll-${direction}-${percent}pct.png)
    endforeach()
endforeach()
foreach(mode plain blend)
    foreach(second 00.0 07.5 15.0 22.5 22.6 26.2 29.9 30.0 37.5 52.6 59.9)
        list(APPEND expected countdown-s${second}-${mode}.png)
    endforeach()
endforeach()

foreach(name IN LISTS expected)
    set(path "${OUTDIR}/${name}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "missing ${name}")
    endif()
    file(SIZE "${path}" size)
    if(size EQUAL 0)
        message(FATAL_ERROR "empty ${name}")
    endif()
endforeach()

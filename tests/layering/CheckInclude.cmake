# Compiles the probe as one layer sees the tree: the header it stands on must compile, the header
# from a layer it does not stand on must not be found.
# -D COMPILER, INCLUDES (;-list of -I flags), FLAGS (;-list), PROBE, ALLOWED, FORBIDDEN (comma-separated).
function(probe header result output)
  execute_process(COMMAND ${COMPILER} ${FLAGS} ${INCLUDES} "-DPROBE_HEADER=\"${header}\"" -fsyntax-only ${PROBE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

probe("${ALLOWED}" rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ALLOWED} should compile here:\n${out}")
endif()
string(REPLACE "," ";" FORBIDDEN "${FORBIDDEN}")
foreach(forbidden IN LISTS FORBIDDEN)
  probe("${forbidden}" rc out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${forbidden} compiled: the layer sees a header it does not stand on")
  endif()
  if(NOT out MATCHES "${forbidden}: No such file")
    message(FATAL_ERROR "${forbidden} failed for another reason:\n${out}")
  endif()
endforeach()

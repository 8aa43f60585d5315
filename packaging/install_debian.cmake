# The package's own files, installed into the staged package after the rest:
# the manual pages compressed in place, and the Debian changelog beside the
# other documents. gzip -n keeps no time stamp, so the package is reproducible.

if(NOT TEMPOLET_PACKAGE_GZIP)
  message(FATAL_ERROR "gzip is needed to build the Debian package")
endif()
set(staged "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

file(GLOB pages "${staged}/${TEMPOLET_PACKAGE_MANDIR}/man*/*.[0-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND "${TEMPOLET_PACKAGE_GZIP}" -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()

set(doc "${staged}/${TEMPOLET_PACKAGE_DOC}")
execute_process(COMMAND "${TEMPOLET_PACKAGE_GZIP}" -9nc "${TEMPOLET_PACKAGE_CHANGELOG}"
                OUTPUT_FILE "${doc}/changelog.Debian.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${TEMPOLET_PACKAGE_CHANGELOG}")
endif()

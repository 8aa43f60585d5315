# The package's own files, installed into the staged package after the rest:
# the manual pages and the upstream changelog compressed in place and named as
# Debian names them, the Debian changelog, a lintian override. gzip -n keeps no
# time stamp; the Debian changelog is dated when the build is configured, so the
# same sources give the same files when SOURCE_DATE_EPOCH fixes that date.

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

# Debian's name for the upstream changelog.
execute_process(COMMAND "${TEMPOLET_PACKAGE_GZIP}" -9nc "${doc}/CHANGELOG.md"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${doc}/CHANGELOG.md")
endif()
file(REMOVE "${doc}/CHANGELOG.md")
# The copyright file carries the license.
file(REMOVE "${doc}/LICENSE")

# This package is built outside Debian's archive, so it closes no bug there.
file(WRITE "${staged}/${TEMPOLET_PACKAGE_DATAROOT}/lintian/overrides/tempolet"
     "tempolet: initial-upload-closes-no-bugs\n")

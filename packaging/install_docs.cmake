# Run by `cmake --install`: the README and the example event file as they are
# installed, for the prefix being installed to. The README of the sources speaks
# of scripts/run.sh, build/ and the package's paths; the installed one says first
# where the installed programs and the example are. The example's batch file is
# named by its installed path, so that a copy of the example runs from any directory.

# `text` with `old` replaced by `new`; the install fails when `old` is not there,
# so that a change to the source file cannot ship an example that breaks.
function(replace_once variable old new)
  string(FIND "${${variable}}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "install_docs.cmake: '${old}' is no longer in the installed file")
  endif()
  string(REPLACE "${old}" "${new}" replaced "${${variable}}")
  set(${variable} "${replaced}" PARENT_SCOPE)
endfunction()

get_filename_component(bindir "${TEMPOLET_DOCS_BINDIR}" ABSOLUTE BASE_DIR "${CMAKE_INSTALL_PREFIX}")
get_filename_component(docdir "${TEMPOLET_DOCS_DOCDIR}" ABSOLUTE BASE_DIR "${CMAKE_INSTALL_PREFIX}")
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(work "${TEMPOLET_DOCS_WORK_DIR}/docs-${prefix_key}")
file(MAKE_DIRECTORY "${work}/examples")

file(READ "${TEMPOLET_DOCS_SOURCE_DIR}/README.md" readme)
string(CONCAT note
  "> **As installed.** This is the README of Tempolet's sources. The programs `tempolet`,\n"
  "> `tempolet-check` and `tempolet-run` are installed in ${bindir}, which the commands\n"
  "> below expect on PATH; what it says of `scripts/run.sh`, `build/` and HACKING.md is for\n"
  "> the sources.\n"
  "> The manual pages it links: `man tempolet`, `man tempolet.cfg`, `man tempolet-check`,\n"
  "> `man tempolet-run`. The example event file runs from a copy of your own, in any\n"
  "> directory:\n"
  ">\n"
  ">     mkdir -p ~/.config/tempolet\n"
  ">     cp ${docdir}/examples/events.cfg ~/.config/tempolet/example.cfg\n"
  ">     tempolet ~/.config/tempolet/example.cfg          # ALT-X ends it\n"
  ">     systemctl --user enable --now tempolet@example   # or unattended\n"
  "\n")
# The quick start copies the example from where this prefix has it.
replace_once(readme "cp /usr/share/doc/tempolet/examples/events.cfg"
  "cp ${docdir}/examples/events.cfg")
file(WRITE "${work}/README.md" "${note}${readme}")

file(READ "${TEMPOLET_DOCS_SOURCE_DIR}/examples/events.cfg" example)
replace_once(example
  "; Start it from the top of the source tree with   scripts/run.sh\n"
  "; Copy it to run it: cp ${docdir}/examples/events.cfg ~/.config/tempolet/example.cfg\n")
replace_once(example "BatchFile examples/note.sh         ;"
  "BatchFile ${docdir}/examples/note.sh ;")
file(WRITE "${work}/examples/events.cfg" "${example}")

file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${work}/README.md")
file(INSTALL DESTINATION "${docdir}/examples" TYPE FILE FILES "${work}/examples/events.cfg")

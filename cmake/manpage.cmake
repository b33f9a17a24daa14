# cmake -DPROGRAM=exe -DTEMPLATE=page.1 -DOUTPUT=out.1 -DVERSION=v -P manpage.cmake
# Writes a manual page from its template, with the program's option list
# taken from its --help (man/help-options.awk), so the two never differ.
cmake_minimum_required(VERSION 3.19)
execute_process(COMMAND ${PROGRAM} --help
  COMMAND awk -f ${CMAKE_CURRENT_LIST_DIR}/../man/help-options.awk
  OUTPUT_VARIABLE options RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR options STREQUAL "")
  message(FATAL_ERROR "no option list from ${PROGRAM} --help")
endif()
file(READ ${TEMPLATE} page)
set(marker ".\\\" The option groups of kelvot-convert --help go here when the page is built.\n")
string(FIND "${page}" "${marker}" at)
if(at LESS 0)
  message(FATAL_ERROR "${TEMPLATE} has no place for the options")
endif()
string(REPLACE "${marker}" "${options}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")

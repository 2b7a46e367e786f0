# cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
# Installs the build into an empty PREFIX and checks that everything a sysop
# reaches for is where the system looks for it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(missing "")
foreach(path bin/quell share/doc/quell/door-setup.md share/doc/quell/examples/bin/door-launch
             share/doc/quell/examples/node1/DOOR.SYS share/doc/quell/examples/node1/USERINFO.DAT
             share/doc/quell/QUELL.DOC share/doc/quell/copyright share/doc/quell/changelog.gz
             share/lintian/overrides/quell)
  if(NOT EXISTS ${PREFIX}/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
file(GLOB man_pages ${PREFIX}/share/man/man1/quell.1 ${PREFIX}/share/man/man1/quell.1.gz)
list(LENGTH man_pages man_count)
if(NOT man_count EQUAL 1)
  list(APPEND missing "share/man/man1/quell.1 or quell.1.gz (exactly one)")
endif()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

# The page installed is this page, compressed or not.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../man/quell.1 page_source)
if(man_pages MATCHES "[.]gz$")
  execute_process(COMMAND gzip -dc ${man_pages} OUTPUT_VARIABLE page_installed RESULT_VARIABLE status)
else()
  file(READ ${man_pages} page_installed)
endif()
if(NOT page_installed STREQUAL page_source)
  message(FATAL_ERROR "${man_pages} is not man/quell.1")
endif()

# The launch scripts keep their execute bits, the examples their content.
execute_process(COMMAND test -x ${PREFIX}/share/doc/quell/examples/bin/door-launch RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "share/doc/quell/examples/bin/door-launch is not executable")
endif()
file(GLOB_RECURSE examples RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../../docs/examples ${CMAKE_CURRENT_LIST_DIR}/../../docs/examples/*)
foreach(example ${examples})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_CURRENT_LIST_DIR}/../../docs/examples/${example}
                          ${PREFIX}/share/doc/quell/examples/${example} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "share/doc/quell/examples/${example} differs from docs/examples/${example}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed as expected under ${PREFIX}")

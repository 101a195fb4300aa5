# The functions a keypad's key runs, laid side by side at the start of a
# program's text. A key runs some 70 KiB of code spread over the whole
# binary; after other work has run, fetching it again is most of what the key
# costs. Packed together it is a few contiguous pages.
#
# The list is <program folder>/hot-path.order, one mangled name per line,
# written by scripts/hot-path-order.py from a release build. A name a build
# does not have (a renamed function, a clone such as foo.part.0 that another
# compiler or build type does not make) is skipped: a stale list costs speed,
# never correctness.
function(program_hot_path target)
  set(order ${CMAKE_CURRENT_SOURCE_DIR}/hot-path.order)
  if(NOT HAVE_LLD OR NOT EXISTS ${order})
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--symbol-ordering-file=${order}
                      -Wl,--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()

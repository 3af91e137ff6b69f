# cmake -DNM=nm -DPROGRAM=file -DORDER=symbol-order.txt -P check_link_order.cmake
# Fails unless the program's link laid out its functions in the order file's order: of the names
# listed there that the program defines, nearly every one must lie after the one before it. A
# few may not: a section of a library built without one section per function holds several.
# It also says how many listed names the program no longer has: a sign that the file is stale
# (scripts/update-symbol-order.sh), which this check does not fail on.
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtWwi] [^\n]+" symbols "${symbols}")
foreach(line IN LISTS symbols)
  string(REGEX MATCH "^([0-9a-f]+) . (.+)$" _ "${line}")
  set("at_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
endforeach()

file(STRINGS ${ORDER} names)
set(previous "")
set(pairs 0)
set(in_order 0)
set(gone 0)
foreach(name IN LISTS names)
  if(NOT DEFINED "at_${name}")
    math(EXPR gone "${gone} + 1")  # stale: the program no longer has it
    continue()
  endif()
  # Addresses have one width, so comparing them as strings compares them as numbers.
  set(at "${at_${name}}")
  if(NOT previous STREQUAL "")
    math(EXPR pairs "${pairs} + 1")
    if(NOT at STRLESS previous)
      math(EXPR in_order "${in_order} + 1")
    endif()
  endif()
  set(previous "${at}")
endforeach()
if(pairs LESS 100)
  message(FATAL_ERROR "only ${pairs} listed functions are in ${PROGRAM}: regenerate ${ORDER}")
endif()
math(EXPR share "100 * ${in_order} / ${pairs}")
message(STATUS "${in_order} of ${pairs} listed functions follow the one before them (${share} %); "
               "${gone} listed names are no longer in the program")
if(share LESS 80)
  message(FATAL_ERROR "the link did not follow ${ORDER}")
endif()

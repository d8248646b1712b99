# The configure-time check of the update feed setting, over a table of values. Each value is checked in
# a cmake process of its own (the check ends a configure with a fatal error): run with VALUE set, this
# script only checks that value.
if(DEFINED VALUE)
  include(${PROJECT_SOURCE_DIR}/cmake/SonarglowSettings.cmake)
  sonarglow_check_update_feed_url("${VALUE}")
  message(STATUS "accepted")
  return()
endif()

set(cases
  "accepted|"
  "accepted|https://updates.example/sonarglow/feed.json?channel=stable"
  "accepted|https://updates.example:8443/feed"
  "accepted|http://127.0.0.1:8080/feed"
  "accepted|http://localhost/feed"
  "rejected|http://updates.example/feed"
  "rejected|ftp://updates.example/feed"
  "rejected|https://updates.example/a feed"
  "rejected|https://updates.example/a\"quote"
  "rejected|updates.example/feed")
set(failures 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} expected)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${case}" ${start} -1 value)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR} "-DVALUE=${value}"
    -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 AND out MATCHES "accepted")
    set(got accepted)
  elseif(NOT status EQUAL 0 AND err MATCHES "SONARGLOW_UPDATE_FEED_URL must be")
    set(got rejected)
  else()
    set(got "neither (status ${status}: ${err})")
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "\"${value}\": expected ${expected}, got ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the update feed setting failed")
endif()
message(STATUS "all cases of the update feed setting hold")

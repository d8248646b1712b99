# The configure-time checks of the build settings, over a table of values for each. Each value is
# checked in a cmake process of its own (a check ends a configure with a fatal error): run with CHECK
# and VALUE set, this script only runs that check on that value.
cmake_minimum_required(VERSION 3.25)
if(DEFINED VALUE)
  include(${PROJECT_SOURCE_DIR}/cmake/SonarglowSettings.cmake)
  cmake_language(CALL ${CHECK} "${VALUE}")
  message(STATUS "accepted")
  return()
endif()

set(failures 0)
# check_cases(CHECK SETTING CASE...): each case is "accepted|value" or "rejected|value"; a rejection
# must name the setting.
function(check_cases check setting)
  set(failed ${failures})
  foreach(case IN LISTS ARGN)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} expected)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${case}" ${start} -1 value)
    execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCHECK=${check}
      "-DVALUE=${value}" -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0 AND out MATCHES "accepted")
      set(got accepted)
    elseif(NOT status EQUAL 0 AND err MATCHES "${setting} must be")
      set(got rejected)
    else()
      set(got "neither (status ${status}: ${err})")
    endif()
    if(NOT got STREQUAL expected)
      message(SEND_ERROR "${setting} \"${value}\": expected ${expected}, got ${got}")
      math(EXPR failed "${failed} + 1")
    endif()
  endforeach()
  set(failures ${failed} PARENT_SCOPE)
endfunction()

check_cases(sonarglow_check_update_feed_url SONARGLOW_UPDATE_FEED_URL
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

check_cases(sonarglow_check_analytics_url SONARGLOW_ANALYTICS_URL
  "accepted|"
  "accepted|https://stats.example.org"
  "accepted|https://localhost"
  "accepted|https://a-b.example"
  "rejected|http://stats.example.org"
  "rejected|stats.example.org"
  "rejected|https://"
  "rejected|https://stats.example.org/"
  "rejected|https://stats.example.org/i"
  "rejected|https://stats.example.org:443"
  "rejected|https://user@stats.example.org"
  "rejected|https://-stats.example.org"
  "rejected|https://stats..example.org"
  "rejected|https://stats.example.org?x=1"
  "rejected|https://stats example.org"
  "rejected|https://stats.example.org\"")

check_cases(sonarglow_check_analytics_key SONARGLOW_ANALYTICS_KEY
  "accepted|"
  "accepted|0123456789abcdef0123456789abcdef01234567"
  "rejected|0123456789abcdef0123456789abcdef0123456"
  "rejected|0123456789abcdef0123456789abcdef012345678"
  "rejected|0123456789ABCDEF0123456789abcdef01234567"
  "rejected|0123456789abcdef0123456789abcdef0123456g"
  "rejected| 123456789abcdef0123456789abcdef01234567")

check_cases(sonarglow_check_site_host SONARGLOW_SITE_HOST
  "accepted|"
  "accepted|example.org"
  "accepted|shop.example.co.uk"
  "accepted|a-b.example"
  "rejected|www.example.org"
  "rejected|Example.org"
  "rejected|https://example.org"
  "rejected|example.org/"
  "rejected|example.org:443"
  "rejected|localhost"
  "rejected|-a.example"
  "rejected|a..example"
  "rejected|example.org\"")

check_cases(sonarglow_check_repository_url SONARGLOW_REPOSITORY_URL
  "accepted|"
  "accepted|https://code.example.org/quarrytone/sonarglow"
  "accepted|https://code.example.org:8443/sonarglow"
  "rejected|http://code.example.org/sonarglow"
  "rejected|code.example.org/sonarglow"
  "rejected|https://code.example.org/sonarglow?tab=readme"
  "rejected|https://code.example.org/sonarglow#top"
  "rejected|https://code.example.org/a b"
  "rejected|https://code.example.org/a\"b")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the build settings failed")
endif()
message(STATUS "all cases of the build settings hold")

# Build settings that name outside services. Each is empty by default (the service is left out) and is
# checked here, at configure time, so a malformed value fails the configure naming the setting.

# The update feed: https, or http on a loopback host (for trying a feed on this machine).
function(sonarglow_check_update_feed_url value)
  if(value STREQUAL "")
    return()
  endif()
  set(path "(/[A-Za-z0-9._~!$&'()*+,;=:@%/?-]*)?")
  if(NOT value MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?${path}$"
     AND NOT value MATCHES "^http://(localhost|127\\.0\\.0\\.1|\\[::1\\])(:[0-9]+)?${path}$")
    message(FATAL_ERROR "SONARGLOW_UPDATE_FEED_URL must be an https address (http only on a loopback host), "
                        "not \"${value}\"")
  endif()
endfunction()

# The usage analytics server: https and the server's host name alone (no port, path or trailing slash).
function(sonarglow_check_analytics_url value)
  if(value STREQUAL "")
    return()
  endif()
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^https://${label}(\\.${label})*$" OR length GREATER 261) # 8 + 253
    message(FATAL_ERROR "SONARGLOW_ANALYTICS_URL must be https:// followed by a host name alone (no port, "
                        "path or trailing slash), not \"${value}\"")
  endif()
endfunction()

# The usage analytics application key: 40 lower-case hexadecimal digits.
function(sonarglow_check_analytics_key value)
  if(value STREQUAL "")
    return()
  endif()
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^[0-9a-f]+$" OR NOT length EQUAL 40)
    message(FATAL_ERROR "SONARGLOW_ANALYTICS_KEY must be 40 lower-case hexadecimal digits, not \"${value}\"")
  endif()
endfunction()

# The maker's web-site host: a lower-case host name without scheme, port, path or "www.".
function(sonarglow_check_site_host value)
  if(value STREQUAL "")
    return()
  endif()
  if(NOT value MATCHES "^([a-z0-9]([a-z0-9-]*[a-z0-9])?\\.)+[a-z]([a-z0-9-]*[a-z0-9])?$" OR value MATCHES "^www\\.")
    message(FATAL_ERROR "SONARGLOW_SITE_HOST must be a lower-case host name without scheme, port, path or "
                        "\"www.\" (for example example.org), not \"${value}\"")
  endif()
endfunction()

# The project's source-repository page: an https address without query or fragment.
function(sonarglow_check_repository_url value)
  if(value STREQUAL "")
    return()
  endif()
  if(NOT value MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/+-]*)?$")
    message(FATAL_ERROR "SONARGLOW_REPOSITORY_URL must be an https address without query or fragment "
                        "(for example https://example.org/sonarglow), not \"${value}\"")
  endif()
endfunction()

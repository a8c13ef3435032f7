# The rule for the service host, shared by the configure step and the page packer: a plain DNS
# name in lower case. The URL parser lower-cases hosts, so an upper-case name written into the
# pages would never match them; a port, quote, space or slash would break the generated source
# or the pages' text.
set(VORNA_SERVICE_HOST_PATTERN "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")

# Sets OUT to TRUE when HOST follows the rule, FALSE otherwise.
function(vorna_is_service_host host out)
  if("${host}" MATCHES "${VORNA_SERVICE_HOST_PATTERN}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

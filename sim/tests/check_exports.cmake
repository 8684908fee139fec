# The shared build must export libusb_init and friends, and nothing of the
# simulator's own: a program that loads it in place of libusb sees libusb.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(required libusb_init libusb_exit libusb_open_device_with_vid_pid libusb_submit_transfer
                 libusb_handle_events_completed libusb_control_transfer libusb_error_name)
  if(NOT symbols MATCHES "[TW] ${required}\n")
    message(FATAL_ERROR "${LIBRARY} does not export ${required}")
  endif()
endforeach()
string(REGEX MATCHALL "[TtWwDdBbRrVv] [^\n]+" defined "${symbols}")
foreach(entry IN LISTS defined)
  string(REGEX REPLACE "^. " "" name "${entry}")
  if(NOT name MATCHES "^libusb_")
    message(FATAL_ERROR "${LIBRARY} exports ${name}")
  endif()
endforeach()

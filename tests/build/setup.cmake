# The set-up script's messages and what it installs, on stubbed machines.
add_test(NAME setup_messages
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/setup_messages.sh ${PROJECT_SOURCE_DIR})

# The request functions in an order no command sends them (request_order.cpp
# includes the program's source), on the built-in host with the trace on.
add_executable(request_order request_order.cpp)
tarvex_test_flags(request_order)
target_include_directories(request_order PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(request_order PRIVATE tarvex_program_flags64 tvdrv_contract64 vmksim64)
target_link_options(request_order PRIVATE -m64)
add_test(NAME request_order
         COMMAND request_order ${CMAKE_CURRENT_BINARY_DIR}/request_order.trace.jsonl)

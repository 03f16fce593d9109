# The esxcli side: plug-in description and user guide checked against the
# program, the install layout, and the real-platform configuration.
tarvex_suite(ecosystem_tests SOURCES ecosystem_esxcli.cpp PROPERTIES TIMEOUT 600)

add_test(NAME ecosystem.install_layout
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ecosystem_install.sh
                 ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
add_test(NAME ecosystem.esxi_configuration
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ecosystem_esxi.sh
                 ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR})
set_tests_properties(ecosystem.esxi_configuration PROPERTIES TIMEOUT 300 COST 20)

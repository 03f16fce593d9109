# The esxcli side: plug-in description and user guide checked against the
# program, the install layout, and the real-platform configuration.
file(GLOB ECOSYSTEM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ecosystem_*.cpp)
add_executable(ecosystem_tests ${ECOSYSTEM_SOURCES})
target_compile_options(ecosystem_tests PRIVATE ${TARVEX_WARNINGS})
target_link_libraries(ecosystem_tests PRIVATE blackbox_runner GTest::gtest_main LibXml2::LibXml2)
gtest_discover_tests(ecosystem_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

add_test(NAME ecosystem.install_layout
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ecosystem_install.sh
                 ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
add_test(NAME ecosystem.esxi_configuration
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ecosystem_esxi.sh
                 ${CMAKE_SOURCE_DIR} ${CMAKE_GENERATOR})
set_tests_properties(ecosystem.esxi_configuration PROPERTIES TIMEOUT 300)

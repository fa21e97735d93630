list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/traffic/ip_helper.cpp
  ${CMAKE_SOURCE_DIR}/traffic/traffic_monitor.cpp
)

list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/upgrade/upgrade_check.cpp
)

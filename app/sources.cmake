list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/app/application.cpp
  ${CMAKE_SOURCE_DIR}/app/settings.cpp
)

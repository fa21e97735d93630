list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/app/application.cpp
  ${CMAKE_SOURCE_DIR}/app/settings.cpp
)
list(APPEND TOLVANE_GUI_SOURCES
  ${CMAKE_SOURCE_DIR}/app/desktop.cpp
  ${CMAKE_SOURCE_DIR}/app/frm_tray.cpp
  ${CMAKE_SOURCE_DIR}/app/resources/tolvane.qrc
)

list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/upgrade/upgrade_check.cpp
)
list(APPEND TOLVANE_GUI_SOURCES
  ${CMAKE_SOURCE_DIR}/upgrade/frm_dialog.cpp
)

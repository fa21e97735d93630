list(APPEND TOLVANE_CORE_SOURCES ${CMAKE_SOURCE_DIR}/ui/filter_file.cpp)
list(APPEND TOLVANE_GUI_SOURCES
  ${CMAKE_SOURCE_DIR}/ui/frm_extract.cpp
  ${CMAKE_SOURCE_DIR}/ui/message_boxes.cpp
)
list(APPEND TOLVANE_GUI_SOURCES
  ${CMAKE_SOURCE_DIR}/ui/frm_option.cpp
  ${CMAKE_SOURCE_DIR}/ui/frm_about.cpp
  ${CMAKE_SOURCE_DIR}/ui/frm_help.cpp
  ${CMAKE_SOURCE_DIR}/ui/link_label.cpp
)

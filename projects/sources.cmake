list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/projects/project_files.cpp
  ${CMAKE_SOURCE_DIR}/projects/projects.cpp
  ${CMAKE_SOURCE_DIR}/projects/text_file.cpp
)

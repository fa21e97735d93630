list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/crawl/download_control.cpp
  ${CMAKE_SOURCE_DIR}/crawl/engine.cpp
  ${CMAKE_SOURCE_DIR}/crawl/qt_fetcher.cpp
)

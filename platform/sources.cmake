list(APPEND TOLVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/atomic_file.cpp
  ${CMAKE_SOURCE_DIR}/platform/clock.cpp
  ${CMAKE_SOURCE_DIR}/platform/connectivity.cpp
  ${CMAKE_SOURCE_DIR}/platform/registry_store.cpp
  ${CMAKE_SOURCE_DIR}/platform/system_services.cpp
)

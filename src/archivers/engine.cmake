target_sources(tarrabel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ArchiverHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiverLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Backends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DllStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalPrograms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Inspection.cpp
)
target_link_libraries(tarrabel_engine PRIVATE lzma)

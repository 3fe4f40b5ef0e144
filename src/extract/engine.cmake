target_sources(tarrabel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveFailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BatchRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EndActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractAll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractAllStaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractionCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreScan.cpp
)

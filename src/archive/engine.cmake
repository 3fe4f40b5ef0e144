target_sources(tarrabel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveBatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListFiles.cpp
)

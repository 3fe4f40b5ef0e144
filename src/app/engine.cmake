target_sources(tarrabel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Captions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Filtering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkingMode.cpp
)

target_sources(tarrabel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NoticeMail.cpp
)

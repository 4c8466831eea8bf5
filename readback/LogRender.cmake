# Showing a log: the line rules, the control-code renderer, the log reader and the
# exporters (Qt Core only), and the display's side of it (styles, the log read on
# demand into the display).
qt_add_library(quvix_logrender STATIC
    ControlCodes.h ControlCodes.cpp
    LogLines.h LogLines.cpp
    LogIndex.h LogIndex.cpp
    LogReader.h LogReader.cpp
    ReadBuffer.h
    RenderedUnit.h RenderedUnit.cpp
    LogSource.h LogSource.cpp
    ShownText.h ShownText.cpp
    LogFileSearch.h LogFileSearch.cpp
    BufferedOutput.h
    LogExport.h LogExport.cpp
    Palette.h
)
target_include_directories(quvix_logrender PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quvix_logrender PUBLIC quvix_text quvix_text_source Qt6::Core
                      PRIVATE quvix_defaults)
if(QUVIX_FUZZ)
    return()
endif()

qt_add_library(quvix_logview STATIC
    LogView.h LogView.cpp
    TextStyles.h TextStyles.cpp
)
target_link_libraries(quvix_logview
    PUBLIC quvix_logrender quvix_display quvix_common
    PRIVATE quvix_defaults)

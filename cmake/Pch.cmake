# Precompiled headers. The Qt and standard headers nearly every file includes
# are parsed once per build, in one of two headers, and every target reuses
# one of them: ledgerline_pch_core for the layers without widgets, the tests
# and the tools, ledgerline_pch_gui for the window and its tests. The lists
# hold what most files include; a header missing here still works, it is
# only parsed again.
option(LEDGERLINE_PCH "Precompile the common Qt and standard headers" ON)

set(LEDGERLINE_PCH_CORE_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QRegularExpression> <QString>
    <QStringList>
    <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <string> <thread> <utility> <vector>)
set(LEDGERLINE_PCH_GUI_HEADERS ${LEDGERLINE_PCH_CORE_HEADERS}
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QHBoxLayout> <QImage> <QLabel>
    <QLineEdit> <QListWidget> <QPainter> <QPushButton> <QRadioButton> <QTimer> <QVBoxLayout>)

if(LEDGERLINE_PCH)
    # A header that cannot be used (other flags) is a warning, not a silent
    # slow build.
    add_compile_options(-Winvalid-pch)
    set(pch_source ${CMAKE_BINARY_DIR}/ledgerline_pch.cpp)
    file(WRITE ${pch_source} "// The precompiled headers' own translation unit.\n")
    add_library(ledgerline_pch_core OBJECT ${pch_source})
    target_link_libraries(ledgerline_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(ledgerline_pch_core PRIVATE ${LEDGERLINE_PCH_CORE_HEADERS})
endif()

# ledgerline_pch(TARGET [GUI]): TARGET reuses the core (or the window's)
# precompiled header.
function(ledgerline_pch target)
    if(NOT LEDGERLINE_PCH)
        return()
    endif()
    if(ARGV1 STREQUAL "GUI")
        if(NOT TARGET ledgerline_pch_gui)
            add_library(ledgerline_pch_gui OBJECT ${CMAKE_BINARY_DIR}/ledgerline_pch.cpp)
            target_link_libraries(ledgerline_pch_gui PRIVATE Qt6::Widgets)
            target_precompile_headers(ledgerline_pch_gui PRIVATE ${LEDGERLINE_PCH_GUI_HEADERS})
        endif()
        target_precompile_headers(${target} REUSE_FROM ledgerline_pch_gui)
    else()
        target_precompile_headers(${target} REUSE_FROM ledgerline_pch_core)
    endif()
endfunction()

# Installation in the usual desktop layout, and the Debian package built from it
# (cmake --build --preset release --target package).

include(GNUInstallDirs)

set(LEDGERLINE_APP_ID org.ledgerline.Ledgerline)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS ledgerline ledgerline-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The text recognition module, found by the programs at ../lib/ledgerline
# (a fixed name, not the multiarch library folder).
install(TARGETS ledgerline_ocr LIBRARY DESTINATION lib/ledgerline)
# The scanner helper process, found there the same way.
install(TARGETS ledgerline-scanner-host RUNTIME DESTINATION lib/ledgerline)

# The shipped defaults; the per-user application folder is seeded from here.
install(FILES ${CMAKE_SOURCE_DIR}/resources/ScannerConfig.xml
              ${CMAKE_SOURCE_DIR}/resources/用户使用指南.htm
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ledgerline)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/guide DESTINATION ${CMAKE_INSTALL_DATADIR}/ledgerline)

install(FILES ${packaging}/${LEDGERLINE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${LEDGERLINE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
    install(FILES ${packaging}/icons/${LEDGERLINE_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${LEDGERLINE_APP_ID}.png)
endforeach()
install(FILES ${packaging}/icons/${LEDGERLINE_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/ledgerline-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ledgerline-cli)

# Manual pages and the changelog go compressed, as Debian wants them.
set(compressed)
foreach(source ledgerline.1 ledgerline-cli.1 changelog)
    set(gz ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND gzip -9nc ${packaging}/${source} > ${gz}
        DEPENDS ${packaging}/${source} VERBATIM)
    list(APPEND compressed ${gz})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/ledgerline.1.gz ${CMAKE_BINARY_DIR}/packaging/ledgerline-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ledgerline)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledgerline)
set(CPACK_PACKAGE_VENDOR "Ledgerline")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch scanning workstation for paper archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Ledgerline turns stacks of paper into named batches of documents. Pages come
from a scanner (SANE) or from image files, are cleaned as they arrive
(borders, deskew, rotation, margins, blank pages), are stored as multi-page
TIFF documents, reviewed, reordered, corrected, split, merged and printed,
and are exported as TIFF, JPEG or PDF files named by configurable rules.
The interface is Chinese. The package also holds ledgerline-cli, a
command-line front end for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ledgerline developers <dev@ledgerline.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ledgerline.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's image plugins read the less common formats at import, and the
# interface needs Chinese glyphs and Qt's own dialogs in Chinese; text
# recognition needs Tesseract's Chinese and English data and its orientation data.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-image-formats-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk, tesseract-ocr-chi-sim, tesseract-ocr-eng, tesseract-ocr-osd")
# Driverless network and USB scanners (eSCL/AirScan, IPP over USB).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sane-airscan, ipp-usb")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

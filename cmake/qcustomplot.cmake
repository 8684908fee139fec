# QCustomPlot (Debian's libqcustomplot-dev) ships no pkg-config file that all
# distributions agree on, so it is found by header and library name. Both
# acquisition programs include this file; the first one defines the target.
if(NOT TARGET qcustomplot)
  find_package(Qt5 COMPONENTS Widgets PrintSupport REQUIRED)
  find_path(QCUSTOMPLOT_INCLUDE_DIR qcustomplot.h REQUIRED)
  find_library(QCUSTOMPLOT_LIBRARY NAMES qcustomplot QCustomPlot qcustomplot-qt5 REQUIRED)
  add_library(qcustomplot UNKNOWN IMPORTED GLOBAL)
  set_target_properties(qcustomplot PROPERTIES
    IMPORTED_LOCATION ${QCUSTOMPLOT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QCUSTOMPLOT_INCLUDE_DIR}
    # Import, not export, declarations on platforms that need them.
    INTERFACE_COMPILE_DEFINITIONS QCUSTOMPLOT_USE_LIBRARY
    INTERFACE_LINK_LIBRARIES "Qt5::Widgets;Qt5::PrintSupport")
endif()

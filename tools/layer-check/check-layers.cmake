cmake_minimum_required(VERSION 3.25)
# Fails when a source file of a lower library includes a higher one, or
# when a library that is no widget layer includes a Qt Widgets header.
#   cmake -DSOURCE_DIR=<folder holding src/> [-DQT_WIDGETS_DIR=<QtWidgets
#         include folder>] -P check-layers.cmake
# Without QT_WIDGETS_DIR the Widgets headers are the common ones below.
#
# The libraries, lowest first. A file may include its own library and any
# library of a lower rank; libraries of equal rank (control and ui) do not
# include each other. The engine side keeps to itself: vt includes only vt,
# snapshot only vt, the codec, the thread pool and the text toolbox, which
# includes only itself; the codec includes only the thread pool.
#
# Inside ui/ the kit (ui/kit/) is lowest: widgets that know no model, which
# include only themselves. Next is the session row (ui/row/), which includes
# only itself and the kit. Each other subfolder includes only itself, the
# kit and the row, never a sibling nor the ui/ root; the root composes the
# subfolders and may include any of them.
set(rank_vt 0)
set(rank_lzfse 0)
set(rank_parallel 0)
set(rank_text 0)
set(rank_platform 1)
set(rank_telemetry 2)
set(rank_catalog 3)
set(rank_snapshot 4)
set(rank_terminalview 5)
set(rank_terminal 6)
set(rank_status 7)
set(rank_update 8)
set(rank_models 9)
set(rank_handoff 10)
set(rank_control 11)
set(rank_ui 11)
set(rank_app 12)
set(only_vt vt)
set(only_lzfse lzfse parallel)
set(only_parallel parallel)
set(only_text text)
set(only_snapshot snapshot vt lzfse parallel text)
# The widget layers: the terminal's view, its host, the interface and the
# application. Every other library keeps to Qt Core, Gui and the rest.
set(widget_layers terminalview terminal ui app)
set(widgets_headers QtWidgets QApplication QWidget QMessageBox QLineEdit QTextEdit QPlainTextEdit QPushButton
    QAbstractButton QLabel QDialog QDialogButtonBox QMainWindow QMenu QMenuBar QScrollArea QScrollBar QSystemTrayIcon
    QToolButton QCheckBox QComboBox QSpinBox QBoxLayout QHBoxLayout QVBoxLayout QGridLayout QFormLayout QLayout
    QSplitter QStackedWidget QFrame QStyle QFileDialog QInputDialog QProgressBar QSlider QTabWidget QToolTip
    QSizePolicy QGraphicsView QListWidget QTreeWidget QTableWidget QAbstractScrollArea)
if(QT_WIDGETS_DIR)
  file(GLOB found LIST_DIRECTORIES false RELATIVE "${QT_WIDGETS_DIR}" "${QT_WIDGETS_DIR}/Q*")
  list(FILTER found EXCLUDE REGEX "\\.")
  list(APPEND widgets_headers ${found})
endif()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The library a path below src/ belongs to: its first folder, except the
# codec and the thread pool, libraries of their own inside platform/.
function(library_of path out)
  if(path MATCHES "^platform/lzfse/")
    set(${out} lzfse PARENT_SCOPE)
  elseif(path MATCHES "^platform/parallel/")
    set(${out} parallel PARENT_SCOPE)
  elseif(path MATCHES "^([a-z]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The part of ui/ a path belongs to: the name of its subfolder (kit is one),
# or "" for a file of the ui/ root.
function(ui_part_of path out)
  if(path MATCHES "^ui/([a-z]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}/src"
     "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.c")
set(faults "")
foreach(f IN LISTS files)
  library_of("${f}" from)
  if(NOT DEFINED rank_${from})
    string(APPEND faults "\n  ${f}: its folder is in no layer")
    continue()
  endif()
  if(NOT from IN_LIST widget_layers)
    file(STRINGS "${SOURCE_DIR}/src/${f}" system REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS system)
      if(line MATCHES "<(QtWidgets/)?([A-Za-z]+)(\\.h)?>" AND CMAKE_MATCH_2 IN_LIST widgets_headers)
        string(APPEND faults "\n  ${f} includes <${CMAKE_MATCH_2}>: Qt Widgets belongs to ${widget_layers}")
      endif()
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    library_of("${target}" to)
    if(from STREQUAL "ui" AND to STREQUAL "ui")
      ui_part_of("${f}" from_part)
      ui_part_of("${target}" to_part)
      if(from_part STREQUAL "" OR to_part STREQUAL from_part OR to_part STREQUAL "kit")
        # the root, a file of its own subfolder, or the kit
      elseif(to_part STREQUAL "row" AND NOT from_part STREQUAL "kit")
        # the session row, below every subfolder but the kit
      elseif(from_part STREQUAL "kit")
        string(APPEND faults "\n  ${f} includes ${target}: ui/kit includes only itself")
      else()
        string(APPEND faults "\n  ${f} includes ${target}: a ui subfolder includes only itself, ui/kit and ui/row")
      endif()
      continue()
    endif()
    if(to STREQUAL "" OR to STREQUAL from OR NOT DEFINED rank_${to})
      continue() # a file of its own folder, or a name outside src/
    endif()
    if(DEFINED only_${from})
      if(NOT to IN_LIST only_${from})
        string(APPEND faults "\n  ${f} includes ${target}: ${from} may include only ${only_${from}}")
      endif()
    elseif(NOT rank_${to} LESS rank_${from})
      string(APPEND faults "\n  ${f} includes ${target}: ${to} is not below ${from}")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults)
  message(FATAL_ERROR "Includes that point upward or reach Qt Widgets:${faults}")
endif()
message(STATUS "${count} files, no include points upward, Qt Widgets only in ${widget_layers}")

# Checks which way the includes of the configuration tool run. Headers are included by bare
# name, so each name is looked up in the folder that holds it:
#  - the logic folders include no window header, no generated form header (ui_*.h) and no
#    header of Qt Gui or Qt Widgets; as their own headers obey the same rule, no window header
#    reaches them through another header either;
#  - download/ includes nothing of config_tool/, and platform/ nothing of either.
# Usage: cmake -DSOURCE_DIR=<project> "-DQT_WINDOW_DIRS=<QtGui dir>|<QtWidgets dir>" -P CheckIncludes.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" QT_WINDOW_DIRS "${QT_WINDOW_DIRS}")

# Each rule: a folder, the folders whose headers it must not include, and whether window
# headers of any kind (forms, Qt Gui, Qt Widgets) are refused as well.
set(windows "config_tool/windows,download/windows,platform/widgets")
set(tool "config_tool/logic,config_tool/windows")
set(download "download/logic,download/windows")
set(rules
  "config_tool/logic|${windows}|logic"
  "download/logic|${windows},${tool}|logic"
  "download/windows|${tool}|windows"
  "platform|${windows},${tool},${download}|logic"
  "platform/widgets|${tool},${download}|windows")

set(folders config_tool/logic config_tool/windows download/logic download/windows platform platform/widgets)
foreach(folder ${folders})
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${folder} ${SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    set(home_${header} ${folder})
  endforeach()
endforeach()

set(faults "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 refused)
  list(GET parts 2 kind)
  string(REPLACE "," ";" refused "${refused}")
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    list(APPEND faults "${folder}: no sources found")
  endif()
  foreach(source ${sources})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" included "${line}")
      if(DEFINED home_${included} AND home_${included} IN_LIST refused)
        list(APPEND faults "${name} includes ${included} of ${home_${included}}")
      endif()
      if(kind STREQUAL "logic")
        if(included MATCHES "^ui_")
          list(APPEND faults "${name} includes the form header ${included}")
        endif()
        foreach(dir ${QT_WINDOW_DIRS})
          if(EXISTS "${dir}/${included}" AND NOT IS_DIRECTORY "${dir}/${included}")
            list(APPEND faults "${name} includes ${included} of ${dir}")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the direction of the layers:\n  ${text}")
endif()

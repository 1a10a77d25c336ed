# Fails when two files or folders of one folder differ only in case: on a file system that
# ignores case they would be one file.
# Usage: cmake -DSOURCE_DIR=<project> -P CheckFileNameCase.cmake

cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE paths LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/cmake/* ${SOURCE_DIR}/config_tool/* ${SOURCE_DIR}/download/* ${SOURCE_DIR}/flash_loader/*
  ${SOURCE_DIR}/forms/* ${SOURCE_DIR}/platform/* ${SOURCE_DIR}/scripts/* ${SOURCE_DIR}/tests/*)
set(faults "")
foreach(path ${paths})
  string(TOLOWER "${path}" key)
  string(MD5 key "${key}")
  if(DEFINED seen_${key} AND NOT seen_${key} STREQUAL path)
    list(APPEND faults "${seen_${key}} and ${path}")
  endif()
  set(seen_${key} "${path}")
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Names that differ only in case:\n  ${text}")
endif()

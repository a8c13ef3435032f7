#!/bin/sh
# Builds the program a second time with the loopback test service as its compiled-in service
# host, with the same compilers and flags as the build that runs the tests.
# Usage: build_test_flavour.sh SOURCE_DIR BUILD_DIR GENERATOR BUILD_TYPE CC CXX CFLAGS CXXFLAGS EXE_LDFLAGS
set -eu
source_dir=$1 build_dir=$2 generator=$3 build_type=$4
cc=$5 cxx=$6 cflags=$7 cxxflags=$8 ldflags=$9
cmake -S "$source_dir" -B "$build_dir" -G "$generator" \
  -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DVORNA_SERVICE_HOST=vorna-test.internal \
  -DVORNA_BUILD_TESTS=OFF -DVORNA_BUILD_BENCH=OFF -DVORNA_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build_dir" --target vorna

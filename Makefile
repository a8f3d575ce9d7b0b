# Thin wrapper over CMake. `make run` and `make test` do all the set-up;
# `make`, `make build` and `make install` use what is installed and never
# install anything.
BUILD     ?= build
GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE_ARGS ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
# Plain `make test` leaves out the package test, which .ci/run runs once;
# `make sweep` runs the kill sweep alone.
CTEST_ARGS ?= -LE package

.PHONY: all build run test install deps build-deps demo demo-reset clean bench fuzz stress sweep \
        deb format format-check tidy tidy-windows windows-deps windows windows-zip windows-test

all: build

# What building the program takes, and what the tests take besides.
BUILD_DEPS = cmake:cmake g++:g++ ninja:ninja-build \
  /usr/include/nlohmann/json.hpp:nlohmann-json3-dev
TEST_DEPS = /usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev \
  groff:groff-base mandoc:mandoc dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev objdump:binutils

deps:
	@scripts/ensure-deps.sh $(BUILD_DEPS) $(TEST_DEPS)

build-deps:
	@scripts/ensure-deps.sh $(BUILD_DEPS)

# Configures a new build directory, and an existing one again whenever
# CMAKE_ARGS are given, so that they always take effect; then builds.
# $(1): further CMake arguments of the target; $(2): further arguments of
# the build (a --target).
define configure_and_build
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo cmake -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_ARGS) $(1); \
	  cmake -S . -B $(BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) $(1); \
	elif [ -n "$(strip $(CMAKE_ARGS) $(1))" ]; then \
	  echo cmake -S . -B $(BUILD) $(CMAKE_ARGS) $(1); \
	  cmake -S . -B $(BUILD) $(CMAKE_ARGS) $(1); \
	fi
	cmake --build $(BUILD) -j $(JOBS) $(2)
endef

build:
	$(call configure_and_build)

demo:
	@scripts/make-demo.sh demo

demo-reset:
	@scripts/make-demo.sh --reset demo

# The program alone: a new build directory is configured without the
# tests, an existing one builds only the program's target.
run: build-deps demo
	$(call configure_and_build,$(if $(wildcard $(BUILD)/CMakeCache.txt),,-DTKCFG_TESTS=OFF),--target tkcfg)
	cd demo && $(abspath $(BUILD))/tkcfg

# The tests are asked for here, whatever an earlier configure found.
TESTS_CONFIGURED = $(shell grep -qx 'TKCFG_TESTS:BOOL=ON' \
                     $(BUILD)/CMakeCache.txt 2>/dev/null && echo yes)
test: deps
	$(call configure_and_build,$(if $(TESTS_CONFIGURED),,-DTKCFG_TESTS=ON))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The real binary stopped at each call that changes a file of an
# operation, killed or failing there (tests/program/kill_sweep_test.cc);
# every point that leaves the directory neither old nor new is listed.
sweep: deps
	$(call configure_and_build,$(if $(TESTS_CONFIGURED),,-DTKCFG_TESTS=ON))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L sweep

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Every C++ source in .clang-format's style: `make format` rewrites them,
# `make format-check` (run by .ci/run) fails on the first difference.
CXX_SOURCES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || \
                find src tests fuzz bench -name '*.cc' -o -name '*.h')

format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run -Werror $(CXX_SOURCES)

# clang-tidy with the checks of .clang-tidy on every C++ file the build
# compiles (src, tests, fuzz, bench), from the compilation database of a
# build directory of its own: clang, with the tests and the fuzz targets
# configured, so that every file is in it; then on the Windows sources
# (tidy-windows). Any finding fails.
TIDY_BUILD ?= build-tidy
TIDY_CXX ?= clang++
TIDY_HEADERS = -header-filter='^$(CURDIR)/(src|tests|fuzz|bench)/'
tidy: deps tidy-windows
	@scripts/ensure-fuzzer.sh $(TIDY_CXX)
	cmake -S . -B $(TIDY_BUILD) -G "$(GENERATOR)" -DCMAKE_CXX_COMPILER=$(TIDY_CXX) \
	  -DTKCFG_TESTS=ON -DTKCFG_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	run-clang-tidy -p $(TIDY_BUILD) -quiet -j $(JOBS) $(TIDY_HEADERS) \
	  '^$(CURDIR)/(src|tests|fuzz|bench)/'

# The files only the Windows build compiles (src/platform/windows and the
# Windows tests), from the compilation database of a MinGW-w64
# configuration (configured, never built: no wine needed). clang reads
# them for the MinGW target; it finds MinGW's C headers itself but not the
# C++ library of Debian's "12-posix" GCC, so the cross compiler is asked
# where that is.
TIDY_WINDOWS_BUILD ?= build-tidy-windows
TIDY_MINGW_TRIPLE = x86_64-w64-mingw32
tidy-windows: deps
	@scripts/ensure-deps.sh clang-tidy:clang-tidy run-clang-tidy:clang-tidy \
	  $(TIDY_MINGW_TRIPLE)-g++-posix:mingw-w64 \
	  /usr/src/googletest/CMakeLists.txt:googletest
	cmake -S . -B $(TIDY_WINDOWS_BUILD) -G "$(GENERATOR)" \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DTKCFG_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cxx_includes=$$(echo | $(TIDY_MINGW_TRIPLE)-g++-posix -xc++ -E -v - 2>&1 | \
	  sed -n 's|^ \(/[^ ]*/include/c++[^ ]*\)$$|-extra-arg=-stdlib++-isystem\1|p') && \
	run-clang-tidy -p $(TIDY_WINDOWS_BUILD) -quiet -j $(JOBS) $(TIDY_HEADERS) \
	  -extra-arg=--target=$(TIDY_MINGW_TRIPLE) $$cxx_includes \
	  '^$(CURDIR)/(src/platform/windows/|tests/platform/windows_|tests/windows/)'

# The benchmark measures the default build, the one `make` and the package
# make (the system's shared C++ runtime); the figures go to
# $(BUILD)/bench-results.md. bench/results.md changes only when a table is
# copied there.
bench: deps
	@scripts/ensure-deps.sh strace:strace
	$(call configure_and_build)
	cmake --build $(BUILD) -j $(JOBS) --target tkbench_all
	bench/run.sh $(BUILD)/tkcfg $(BUILD)/tkbench

# Each fuzz target for FUZZ_SECONDS (default 60) from its committed corpus
# (0: build only), built in build-fuzz/ by FUZZ_CXX with libFuzzer.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++
fuzz: deps
	@scripts/ensure-fuzzer.sh $(FUZZ_CXX)
	cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DTKCFG_FUZZ=ON -DTKCFG_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_SECONDS) build-fuzz

# Copies of the program installing and removing at once in one directory;
# not part of `make test`. STRESS_PAIRS pairs in all, STRESS_AT_ONCE at once.
STRESS_PAIRS ?= 400
STRESS_AT_ONCE ?= 8
stress: build
	@scripts/ensure-deps.sh python3:python3
	scripts/stress.py $(BUILD)/tkcfg $(STRESS_PAIRS) $(STRESS_AT_ONCE)

# The Debian package: build/tkcfg_VERSION_ARCH.deb
deb: build
	@scripts/ensure-deps.sh --check dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev
	cd $(BUILD) && cpack -G DEB

# The Windows build: tkcfg.exe cross-built with MinGW-w64, its tests run
# under wine. Only these targets need the cross compiler and wine.
WINDOWS_BUILD ?= build-windows
# cmake/mingw-w64-i686.cmake for 32-bit (the tests then need wine32).
WINDOWS_TOOLCHAIN ?= cmake/mingw-w64-x86_64.cmake
WINEPREFIX ?= $(CURDIR)/$(WINDOWS_BUILD)/wineprefix
export WINEPREFIX
export WINEDEBUG ?= -all

windows-deps: deps
	@scripts/ensure-deps.sh x86_64-w64-mingw32-g++-posix:mingw-w64 \
	  wine:wine /usr/lib/wine/wine64:wine64 \
	  /usr/src/googletest/CMakeLists.txt:googletest tmux:tmux

# Configured like the Linux build: anew whenever CMAKE_ARGS are given, and
# whenever the build type is not WINDOWS_BUILD_TYPE (the optimised, stripped
# tkcfg.exe that is shipped). The build lists the tests by running the test
# program under wine.
WINDOWS_BUILD_TYPE ?= Release
WINDOWS_TYPE_CONFIGURED = $(shell grep -qx 'CMAKE_BUILD_TYPE:STRING=$(WINDOWS_BUILD_TYPE)' \
                            $(WINDOWS_BUILD)/CMakeCache.txt 2>/dev/null && echo yes)
windows: windows-deps
	@if [ ! -f $(WINDOWS_BUILD)/CMakeCache.txt ]; then \
	  echo cmake -S . -B $(WINDOWS_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN) \
	    -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(CMAKE_ARGS); \
	  cmake -S . -B $(WINDOWS_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN) \
	    -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(CMAKE_ARGS); \
	elif [ -n "$(strip $(CMAKE_ARGS))" ] || [ -z "$(WINDOWS_TYPE_CONFIGURED)" ]; then \
	  echo cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(CMAKE_ARGS); \
	  cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(CMAKE_ARGS); \
	fi
	scripts/wine-prefix.sh
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# $(WINDOWS_BUILD)/tkcfg-VERSION-win64.zip
windows-zip: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# The unit tests under wine, the Linux build and tkcfg.exe compared on the
# same key streams, and the console smoke test in tmux.
# Under load wine now and then fails to start a process at all (the test
# "fails" in 0.01 s without a line of output), so a failed test is run once
# more, and at most four at a time; a real failure fails twice.
WINE_JOBS ?= 4
windows-test: windows build
	cd $(WINDOWS_BUILD) && \
	  ctest --output-on-failure -j $(WINE_JOBS) --repeat until-pass:2
	tests/windows/differential.sh $(BUILD)/tkcfg $(WINDOWS_BUILD)/tkcfg.exe
	tests/windows/console_smoke.sh $(WINDOWS_BUILD)/tkcfg.exe

# Every build directory a target here makes, and the ones the README and
# CONTRIBUTING name.
clean:
	rm -rf $(BUILD) build-ci build-asan build-fuzz build-tidy build-tidy-windows \
	  build-static build-portable build-release build-win32 $(WINDOWS_BUILD)

# Thin wrapper over CMake. `make run` and `make test` do all the set-up.
BUILD     ?= build
GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE_ARGS ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test install deps demo demo-reset clean bench fuzz deb \
        windows-deps windows windows-zip windows-test

all: build

deps:
	@scripts/ensure-deps.sh cmake:cmake g++:g++ ninja:ninja-build \
	  /usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev \
	  groff:groff-base mandoc:mandoc dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev objdump:binutils

$(BUILD)/build.ninja $(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS)

demo:
	@scripts/make-demo.sh demo

demo-reset:
	@scripts/make-demo.sh --reset demo

run: build demo
	cd demo && ../$(BUILD)/tkcfg

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Release build for the benchmark; the figures go to bench/results.md.
bench: deps
	@scripts/ensure-deps.sh strace:strace
	cmake -S . -B build-release -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DTKCFG_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	bench/run.sh build-release/tkcfg

# Each fuzz target for FUZZ_SECONDS (default 60) from its committed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/ensure-deps.sh clang++:clang /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev
	fuzz/run.sh $(FUZZ_SECONDS)

# The Debian package: build/tkcfg_VERSION_ARCH.deb
deb: build
	@scripts/ensure-deps.sh dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev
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

$(WINDOWS_BUILD)/build.ninja $(WINDOWS_BUILD)/Makefile:
	cmake -S . -B $(WINDOWS_BUILD) -G "$(GENERATOR)" \
	  -DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN) $(CMAKE_ARGS)

# The build lists the tests by running the test program under wine.
windows: windows-deps $(WINDOWS_BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	scripts/wine-prefix.sh
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# $(WINDOWS_BUILD)/tkcfg-VERSION-win64.zip
windows-zip: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# The unit tests under wine, the Linux build and tkcfg.exe compared on the
# same key streams, and the console smoke test in tmux.
windows-test: windows build
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	tests/windows/differential.sh $(BUILD)/tkcfg $(WINDOWS_BUILD)/tkcfg.exe
	tests/windows/console_smoke.sh $(WINDOWS_BUILD)/tkcfg.exe

clean:
	rm -rf $(BUILD) build-release build-asan build-fuzz $(WINDOWS_BUILD)

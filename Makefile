# Thin wrapper over CMake. `make run` and `make test` do all the set-up;
# `make`, `make build` and `make install` use what is installed and never
# install anything.
BUILD     ?= build
GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE_ARGS ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
# Plain `make test` leaves out the package test; .ci/run runs it once.
CTEST_ARGS ?= -LE package

.PHONY: all build run test install deps demo demo-reset clean bench fuzz deb \
        format format-check

all: build

deps:
	@scripts/ensure-deps.sh cmake:cmake g++:g++ ninja:ninja-build \
	  /usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev \
	  groff:groff-base mandoc:mandoc dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev objdump:binutils

# Configures a new build directory, and an existing one again whenever
# CMAKE_ARGS are given, so that they always take effect; then builds.
# $(1): further CMake arguments of the target.
define configure_and_build
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo cmake -S . -B $(BUILD) -G "$(GENERATOR)" $(CMAKE_ARGS) $(1); \
	  cmake -S . -B $(BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) $(1); \
	elif [ -n "$(strip $(CMAKE_ARGS) $(1))" ]; then \
	  echo cmake -S . -B $(BUILD) $(CMAKE_ARGS) $(1); \
	  cmake -S . -B $(BUILD) $(CMAKE_ARGS) $(1); \
	fi
	cmake --build $(BUILD) -j $(JOBS)
endef

build:
	$(call configure_and_build)

demo:
	@scripts/make-demo.sh demo

demo-reset:
	@scripts/make-demo.sh --reset demo

run: deps demo
	$(call configure_and_build)
	cd demo && ../$(BUILD)/tkcfg

# The tests are asked for here, whatever an earlier configure found.
TESTS_CONFIGURED = $(shell grep -qx 'TKCFG_TESTS:BOOL=ON' \
                     $(BUILD)/CMakeCache.txt 2>/dev/null && echo yes)
test: deps
	$(call configure_and_build,$(if $(TESTS_CONFIGURED),,-DTKCFG_TESTS=ON))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Every C++ source in .clang-format's style: `make format` rewrites them,
# `make format-check` (run by .ci/run) fails on the first difference.
CXX_SOURCES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || \
                find src tests fuzz bench -name '*.cc' -o -name '*.h')

format:
	clang-format -i $(CXX_SOURCES)

format-check:
	clang-format --dry-run -Werror $(CXX_SOURCES)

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
	@scripts/ensure-deps.sh --check dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-ci build-release build-asan build-fuzz

# Thin wrapper over CMake. `make run` and `make test` do all the set-up.
BUILD     ?= build
GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE_ARGS ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test install deps demo demo-reset clean bench fuzz stress deb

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
	cmake --build build-release -j $(JOBS) --target tkcfg tkbench
	bench/run.sh build-release/tkcfg build-release/tkbench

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
	@scripts/ensure-deps.sh dpkg-deb:dpkg-dev dpkg-shlibdeps:dpkg-dev
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-release build-asan build-fuzz

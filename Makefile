# Thin wrapper over CMake. `make run` and `make test` do all the set-up.
BUILD     ?= build
GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
PREFIX    ?= /usr/local
DESTDIR   ?=
CMAKE_ARGS ?=
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test install deps demo demo-reset clean

all: build

deps:
	@scripts/ensure-deps.sh cmake:cmake g++:g++ ninja:ninja-build \
	  /usr/include/gtest/gtest.h:libgtest-dev /usr/include/gmock/gmock.h:libgmock-dev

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

clean:
	rm -rf $(BUILD)

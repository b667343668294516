# Two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all run test build bundle deps test-deps configure clean

all: build

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: deps configure
	cmake --build $(BUILD) --target zorvik -j $(JOBS)

# Zorvik.app in $(BUILD)/bundle, signed when ZORVIK_SIGNING_KEY names a key.
bundle: deps configure
	cmake --build $(BUILD) --target bundle -j $(JOBS)

run: build
	scripts/run-zorvik $(BUILD)/bin/zorvik

test: test-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	scripts/run-tests $(BUILD)

clean:
	rm -rf $(BUILD)

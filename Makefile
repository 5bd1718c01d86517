# Front door: `make` builds every program into build/bin/, `make test` installs what
# the build needs, builds and runs every test.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

.PHONY: all deps configure test demo bench fuzz clean

all: configure
	cmake --build $(BUILD)

deps:
	scripts/install-deps.sh

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

test: deps
	$(MAKE) all
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600

clean:
	rm -rf $(BUILD) build-*

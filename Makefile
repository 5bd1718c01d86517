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

# The bundled demo: a local resource host and operator page, the launcher installing
# and starting the demo game (under Xvfb when there is no display).
demo: deps
	$(MAKE) all
	demo/run-demo.sh

# Benchmarks against peer tools, release build, own build folder.
bench: deps
	bench/run.sh

# A short libFuzzer run of every target (clang), own build folder.
fuzz: deps
	fuzz/run.sh

clean:
	rm -rf $(BUILD) build-*

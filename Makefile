# Front door: `make` builds every program into build/bin/, `make test` installs what
# the build needs, builds and runs every test: Linux, its sanitizer build, and the
# Windows build under Wine.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

.PHONY: all deps configure test check-page test-asan windows test-windows demo bench fuzz clean

all: configure
	cmake --build $(BUILD)

deps:
	scripts/install-deps.sh

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

# The Windows dependencies build (mostly one configure check after another, on one core)
# runs beside the Linux build and is waited for before the first test starts.
test: deps
	scripts/check-page.sh
	mkdir -p $(BUILD)
	scripts/windows/deps.sh >/dev/null 2>$(BUILD)/windows-deps.log & deps=$$!; \
	  $(MAKE) all; built=$$?; \
	  wait $$deps || { cat $(BUILD)/windows-deps.log; exit 1; }; \
	  exit $$built
	ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600
	$(MAKE) test-asan
	$(MAKE) test-windows

# The demo page uses nothing Internet Explorer 11 lacks (the Windows launcher's browser
# control): eslint and stylelint with their compatibility plugins, from npm, pinned by
# demo/check/package-lock.json and installed once outside the clone.
check-page: deps
	scripts/check-page.sh

# The unit and integration tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# in their own build folder, without the windowed launcher and its end-to-end tests.
ASAN_BUILD ?= build-asan
# Unoptimised: it compiles in less than half the time, and the tests wait on disks and
# sockets more than they compute.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOQ_SANITIZE=ON \
		-DVARNOQ_WITH_UI=OFF >/dev/null
	cmake --build $(ASAN_BUILD)
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j2 --timeout 600

# The Windows programs (x86-64, static), cross-built with mingw-w64 into
# build-windows/bin/; their dependencies are built once into ~/.cache/varnoq.
WINDOWS_BUILD ?= build-windows
windows: deps
	VARNOQ_LINUX_BIN_DIR=$(abspath $(BUILD))/bin scripts/windows/build.sh $(WINDOWS_BUILD)

# The Windows tests under Wine, in a Wine prefix of their own in the build folder. One
# of them runs the Linux varnoq-publish and varnoq-update beside the .exe programs.
test-windows: windows configure
	cmake --build $(BUILD) --target varnoq-publish varnoq-update
	scripts/windows/test.sh $(WINDOWS_BUILD)

# The bundled demo: a local resource host and operator page, the launcher installing
# and starting the demo game (under Xvfb when there is no display).
demo: deps
	$(MAKE) all
	demo/run-demo.sh

# Benchmarks against peer tools, release build, own build folder.
bench: deps
	CMAKE_FLAGS="$(CMAKE_FLAGS)" bench/run.sh

# A short libFuzzer run of every target (clang), own build folder.
fuzz: deps
	fuzz/run.sh

clean:
	rm -rf $(BUILD) build-*

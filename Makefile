# The two commands of the README.
#   make demo   set up, build the programs and render the bundled example scene and the
#               gallery (no display needed)
#   make check  set up, build and run every test, normally and under ASan+UBSan, and
#               the parallel renderer's tests under ThreadSanitizer
# Also:
#   make gallery                 render every scene of examples/ into build/gallery/ as PNG
#   make contact-sheet           the gallery's contact sheet, docs/gallery.png
#   make install PREFIX=/usr/local   install the programs and their manual pages

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The tests of the parallel renderer, run in the ThreadSanitizer build.
TSAN_TESTS := '^(ParallelRenderer|SampleStreams|ThreadCount|ParallelProgram|ParallelWindow)\.'
DEMO_SCENE ?= examples/demo.ray
DEMO_IMAGE ?= $(BUILD)/demo.png
GALLERY ?= $(BUILD)/gallery
PREFIX ?= /usr/local
# The programs, and nothing else (no tests, no benchmarks), for make demo.
PROGRAMS := lumdraw $(shell grep -qs 'add_executable.lumport' convert/CMakeLists.txt && echo lumport)

.PHONY: all setup build build-asan build-tsan programs demo gallery contact-sheet install check test test-asan test-tsan clean

all: build

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUM_SANITIZE=ON -DLUM_BENCH=OFF

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_TSAN=ON -DLUM_BENCH=OFF

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only what the parallel renderer's tests run.
build-tsan: setup $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target lumdraw parallel_test parallel_program_test

programs: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

demo: programs gallery
	env -u DISPLAY $(BUILD)/bin/lumdraw -O $(DEMO_IMAGE) $(DEMO_SCENE)
	@echo "Wrote $(DEMO_IMAGE)"

gallery: programs
	LUMDRAW=$(BUILD)/bin/lumdraw scripts/gallery $(GALLERY) $(JOBS)

contact-sheet: gallery
	scripts/contact-sheet $(GALLERY) docs/gallery.png

# The programs into $(PREFIX)/bin, the manual pages into $(PREFIX)/share/man/man1
# (DESTDIR is honoured for staged installs).
install: programs
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# A data race makes lumdraw end with status 66 after ThreadSanitizer's report.
test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
	  ctest --output-on-failure -j $(JOBS) -R $(TSAN_TESTS)

check: test test-asan test-tsan

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

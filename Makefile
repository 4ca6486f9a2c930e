# make test:  set up, build with the sanitizers, run every test.
# make check: the same build, then only the quick tests: the C++ tests that
#             start no desktop program and the page's pure logic.
# make run:   set up, build the release, start the desktop program.
# make soak-bench: the narration memory soak, on a build without the sanitizers,
#             after what a bare web view grows on its own.
# make load-bench: the web-view suite beside a competing CPU load, LOAD=2x
#             (busy processes a core) by default, ROUNDS=1 runs of it, at
#             ctest -j JOBS.
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RELEASE_BUILD := build/release
SOAK_BUILD := build/soak
APP := $(RELEASE_BUILD)/app/core/tessaline-app

# What `make check` leaves out: the real web view.
CHECK_EXCLUDES := -LE web_view
# The web-view modules each ask for one of the "desktops" this file lists
# (written when the build is configured), which caps how many run at once.
CTEST_FLAGS := --output-on-failure -j $(JOBS) --timeout 600 --resource-spec-file $(CURDIR)/$(TEST_BUILD)/test_resources.json

.PHONY: setup test check run build-test build-release soak-bench load-bench clean

setup:
	@bash scripts/setup

# Line tables only (-g1): sanitizer reports still name file and line, and the
# compiler skips the variable tracking that makes large test files slow.
build-test: setup
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORINDEL_SANITIZE=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" --log-level=WARNING >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	@ctest --test-dir $(TEST_BUILD) $(CTEST_FLAGS)

check: build-test
	@ctest --test-dir $(TEST_BUILD) $(CTEST_FLAGS) $(CHECK_EXCLUDES)

build-release: setup
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORINDEL_TESTS=OFF \
		--log-level=WARNING >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Memory growth is measured without the sanitizers, whose allocator keeps
# freed memory and a record of every allocation; a Debug build still lets
# the bench drive the window, and -O2 keeps it near the release's speed.
soak-bench: setup
	@cmake -S . -B $(SOAK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORINDEL_SANITIZE=OFF \
		-DCMAKE_CXX_FLAGS_DEBUG="-O2 -g1" -DCMAKE_C_FLAGS_DEBUG="-O2 -g1" --log-level=WARNING >/dev/null
	@cmake --build $(SOAK_BUILD) -j $(JOBS) --target ui_web_view_floor_bench
	@cmake --build $(SOAK_BUILD) -j $(JOBS) --target ui_narration_soak_bench

load-bench: build-test
	@LOAD=$(or $(LOAD),2x) ROUNDS=$(or $(ROUNDS),1) JOBS=$(JOBS) \
		cmake --build $(TEST_BUILD) --target ui_web_view_load_bench

run: build-release
	@if [ -x $(APP) ]; then exec $(APP); else echo "Built everything; there is no desktop program to start yet."; fi

clean:
	rm -rf build

# The README's two commands:
#   make run    installs what is needed, builds, and runs the launcher on the demo portal
#   make test   installs what is needed, builds, and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run deb test test-sanitize test-threads fuzz-smoke fuzz bench clean format

all: build

deps:
	bash scripts/install-deps

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	bash demo/run-demo $(BUILD)

# The Debian package of the two programs, in $(BUILD)/packages/, checked by lintian.
deb: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target orvane-games-launcher orvane-launcher-tool install_data
	rm -f $(BUILD)/packages/*.deb
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/packages
	lintian --fail-on error,warning $(BUILD)/packages/*.deb
	@echo "deb: $$(ls $(BUILD)/packages/*.deb)"

# Every test: the unit, integration and end-to-end tests, the unit and integration
# tests again under ASan+UBSan, and a short run of every fuzz target. The plain suite
# runs last so that its summary closes the output.
test: deps build test-sanitize test-threads fuzz-smoke
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-asan -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -E '^e2e_'

# The tests whose code starts threads, under ThreadSanitizer.
THREAD_TESTS = single_instance_test handler_test manual_parts_test reports_test http_test play_test send_report_test \
               report_requests_test
test-threads: deps
	cmake -S . -B build-tsan -DORVANE_TSAN=ON -DORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target $(THREAD_TESTS)
	set -e; for t in $(THREAD_TESTS); do echo "== $$t under ThreadSanitizer"; \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp" build-tsan/tests/*/$$t --gtest_brief=1; done

fuzz-smoke: deps
	bash fuzz/smoke build-fuzz

# Every fuzz target for FUZZ_SECONDS each, one after the other, from the seeds in fuzz/corpus.
FUZZ_SECONDS ?= 300
fuzz: deps
	bash fuzz/run --build build-fuzz --seconds $(FUZZ_SECONDS)

bench: build
	bash bench/run-all $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz

# Tarvik: `make run` starts the control center, `make test` runs every test, `make bench` the benchmarks,
# `make package` builds the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test test-sanitize bench package clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@./scripts/run-tarvik $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The platform and shared layers once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# First the OS layer alone, configured without Qt, so that nothing in it can come to need Qt.
test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize-os -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_QT=OFF >/dev/null
	@cmake --build $(BUILD)-sanitize-os -j$(JOBS)
	@cd $(BUILD)-sanitize-os && ASAN_OPTIONS=detect_leaks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_GUI=OFF >/dev/null
	@cmake --build $(BUILD)-sanitize -j$(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1 \
		LSAN_OPTIONS='suppressions="$(CURDIR)/tests/lsan.supp":print_suppressions=0' \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS)

# Each benchmark prints its own table; one that fails does not keep the others from running. The
# figures of all, each against its bare counterpart of the same run, end it in one table
# (summary.txt in the build's bench folder too).
bench: build
	@rm -rf $(BUILD)/bench/summary
	-@python3 bench/run_bench.py $(BUILD)
	-@cmake --build $(BUILD) --target bench_webpost
	-@cmake --build $(BUILD) --target bench_trace
	-@cmake --build $(BUILD) --target bench_tray
	@python3 bench/summary.py $(BUILD)/bench/summary --out $(BUILD)/bench/summary.txt

# tarvik_<version>_<arch>.deb in the build folder, packed from what the build made.
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-sanitize-os

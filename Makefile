# velk: the two commands of the README, and their helpers.
#   make demo   run the monitor against the built-in receiver simulator
#   make check  build and pass every test (normal, then ASan + UBSan), the package check and
#               a short fuzzing round
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_BENCH ?= build-release
JOBS        ?= $(shell nproc)

.PHONY: all deps build demo check test test-asan bench clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

check: test test-asan package-check fuzz-short

# make package: the Debian package $(BUILD)/velk_<version>_<architecture>.deb, from the
# install rules of CMakeLists.txt.
.PHONY: package package-check
package: build
	cmake --build $(BUILD) --target package

# make package-check: the package unpacked into a temporary folder (nothing is installed),
# its files and manual pages checked, and its velk run once against its velk-receiver.
package-check: package
	tests/package/check.sh $(BUILD)

# make fuzz: every libFuzzer target of fuzz/ for FUZZ_SECONDS each (5 minutes), all at once,
# built with clang, ASan and UBSan in $(BUILD_FUZZ); make fuzz-short: 20 s each, part of make
# check. An input that breaks a target is kept in $(BUILD_FUZZ)/fuzz/artifacts/ (RELIABILITY.md).
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 300
.PHONY: fuzz fuzz-short fuzz-build
fuzz-build: deps
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELK_FUZZ=ON
	cmake --build $(BUILD_FUZZ) --target velk_fuzzers -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz-short: fuzz-build
	fuzz/run.sh $(BUILD_FUZZ) 20

# make soak: the monitor against the receiver simulator at 19200 bit/s with a page every poll,
# for SOAK_SECONDS each (30 minutes): first on the simulated machine in virtual time, every
# received byte checked on the screen, then the built programs on a pseudo-terminal in real
# time, the monitor's memory sampled every minute. Not part of make check.
SOAK_SECONDS ?= 1800
.PHONY: soak
soak: build
	SOAK_SECONDS=$(SOAK_SECONDS) $(BUILD)/tests/velk_soak_test

bench: deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target velk velk_microbench velk_metrics_bench velk_store_bench velkd velk-receiver \
	  velk-fill-history velk_dashboard_browser_test
	bench/run.sh $(BUILD_BENCH)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_FUZZ)

# The README's pictures (docs/*.png), taken from the real program on the simulated machine,
# and the dashboard's (docs/velkd-dashboard.png) from headless Chromium.
.PHONY: pictures
pictures: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target velk-screenshot -j $(JOBS)
	mkdir -p docs
	$(BUILD)/velk-screenshot docs
	cmake --build $(BUILD) --target velk_dashboard_browser_test -j $(JOBS)
	VELK_PICTURES_DIR=$(CURDIR)/docs $(BUILD)/tests/velk_dashboard_browser_test \
	  --gtest_filter='*Loads*:*BadgeFollows*:*Picture'


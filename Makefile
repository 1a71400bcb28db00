# velk: the two commands of the README, and their helpers.
#   make demo        run the monitor against the built-in receiver simulator (only velk and
#                    velk-receiver are built, after the terminal's size has been checked)
#   make check       the layers and the format, then build and pass every test (g++, clang,
#                    then ASan + UBSan), the package check and a short fuzzing round
#   make check-fast  the layers, the format, the normal build and its tests: the edit-compile-
#                    test loop
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_BENCH ?= build-release
BUILD_CLANG ?= build-clang
JOBS        ?= $(shell nproc)
# ctest's parallel tests: four per job. Most tests wait on real programs' timers, lines and
# sockets rather than compute (the normal build's whole suite keeps two cores a fifth busy), so
# as many tests as cores would leave the cores idle most of the time.
TEST_JOBS   ?= $(shell echo $$((4 * $(JOBS))))
# Under ASan + UBSan the tests compute ten to forty times as long, and two per job fill the
# cores: more would only slow the tests that time real programs (chronyd's offset within 20 ms).
ASAN_TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
CLANG_FORMAT ?= clang-format-14

.PHONY: all deps build demo check check-fast test test-clang test-asan bench clean layers \
        format format-check

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=ON -DVELK_DAEMON=ON
	cmake --build $(BUILD) -j $(JOBS)

# make demo: first the terminal's size (nothing is built for a terminal the monitor cannot
# use), then only what the demo runs: velk and velk-receiver, with only their packages. A build
# folder that make build made keeps its tests; a new one is made without them.
demo:
	@tools/demo.sh --check-terminal
	@tools/install-deps.sh demo
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVELK_TESTS=OFF -DVELK_DAEMON=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target velk velk-receiver
	tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The same build and tests with clang, so that neither compiler's reading of the code is the
# only one.
test-clang: deps
	cmake -S . -B $(BUILD_CLANG) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=ON -DVELK_DAEMON=ON
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	cd $(BUILD_CLANG) && ctest --output-on-failure -j $(TEST_JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON -DVELK_TESTS=ON -DVELK_DAEMON=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(ASAN_TEST_JOBS)

# make layers: every #include and module link within the arrows of tools/layers.txt (a second,
# no build needed; docs/DESIGN.md tells how to change the table).
layers:
	tools/check_layers.py

# make format-check: every C++ file of the tree as .clang-format lays it out; make format
# rewrites those that are not.
VELK_CXX_FILES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null || \
                   find . -path './build*' -prune -o \( -name '*.cc' -o -name '*.h' \) -print)
format-check: deps
	@echo "$(CLANG_FORMAT) --dry-run -Werror: $(words $(VELK_CXX_FILES)) files"
	@$(CLANG_FORMAT) --dry-run -Werror $(VELK_CXX_FILES)

format: deps
	$(CLANG_FORMAT) -i $(VELK_CXX_FILES)

check-fast: layers format-check test

check: layers format-check test test-clang test-asan package-check fuzz-short
	@echo "make check: all passed (layers, format, tests with g++ and clang, tests under ASan + UBSan, package check, fuzzing)"

# make package: the Debian package $(BUILD)/velk_<version>_<architecture>.deb, from the
# install rules of CMakeLists.txt. Only what the package holds is built (the velk_installed
# target: the programs, the compressed manual pages and changelog), then cpack packs it. A build
# folder that make build made keeps its tests (make check packs what it has tested); a new one is
# made without them. velkd is always in the package, also in a folder make demo made.
.PHONY: package package-check
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_DAEMON=ON \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVELK_TESTS=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target velk_installed
	cd $(BUILD) && cpack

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
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target velk velk_microbench velk_metrics_bench velk_store_bench velk_stability_bench velkd velk-receiver \
	  velkd_month_bench velkd_time_bench velk-fill-history velk_dashboard_browser_test
	bench/run.sh $(BUILD_BENCH)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_CLANG)

# The README's pictures (docs/*.png), taken from the real program on the simulated machine,
# and the dashboard's (docs/velkd-dashboard.png) from headless Chromium.
.PHONY: pictures
pictures: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=ON -DVELK_DAEMON=ON
	cmake --build $(BUILD) --target velk-screenshot -j $(JOBS)
	mkdir -p docs
	$(BUILD)/velk-screenshot docs
	cmake --build $(BUILD) --target velk_dashboard_browser_test -j $(JOBS)
	VELK_PICTURES_DIR=$(CURDIR)/docs $(BUILD)/tests/velk_dashboard_browser_test \
	  --gtest_filter='*Loads*:*BadgeFollows*:*Picture'


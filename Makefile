# `make run` builds and starts the 4.0 edition; `make test` builds and runs every test.
# Each installs the Debian packages it needs first (scripts/install-deps.sh, by list).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all run test test-asan build build-test deps deps-run deps-test deps-fuzz unit e2e bench fuzz install uninstall clean

all: build

deps-run:
	@sh scripts/install-deps.sh run

deps-test:
	@sh scripts/install-deps.sh run test

deps-fuzz:
	@sh scripts/install-deps.sh run fuzz

deps:
	@sh scripts/install-deps.sh run test fuzz

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release

build: deps-run build/CMakeCache.txt
	cmake --build build -j $(JOBS)

build/test/CMakeCache.txt:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON

# A build folder first configured by `make run`, before the test packages were there, is
# configured again so that it builds the end-to-end tests as well.
build-test: deps-test build/CMakeCache.txt build/test/CMakeCache.txt
	cmake -S . -B build >/dev/null
	cmake --build build -j $(JOBS)
	cmake --build build/test -j $(JOBS)

run: build
	./build/vorn40e

unit: build-test
	cd build/test && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit

e2e: build-test
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -L e2e

test: build-test
	cd build/test && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -L e2e

# The end-to-end tests against the programs built with the address and undefined-behaviour
# sanitizers (not part of `make test`). The sanitizers write what they find into
# build/asan/reports, where any report fails the run; leaks inside the terminal and sound
# libraries are theirs (tests/e2e/sanitizer.supp), told by whole stacks, since a sound
# plug-in that allocated may be unloaded before the leaks are looked for. The programs run
# several times slower: the waits for them are stretched, the keying bounds are not.
ASAN_REPORTS = $(CURDIR)/build/asan/reports
ASAN_ENV = VORN_E2E_TIME_SCALE=4 \
  ASAN_OPTIONS=verify_asan_link_order=0:fast_unwind_on_malloc=0:log_path=$(ASAN_REPORTS)/asan \
  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(ASAN_REPORTS)/ubsan \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/e2e/sanitizer.supp:print_suppressions=0

build/asan/CMakeCache.txt:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_E2E_SANITIZED=ON

test-asan: deps-test build/asan/CMakeCache.txt
	cmake --build build/asan -j $(JOBS)
	rm -rf $(ASAN_REPORTS) && mkdir -p $(ASAN_REPORTS)
	cd build/asan && $(ASAN_ENV) ctest --output-on-failure --no-tests=error -j $(JOBS) -L e2e; \
	  passed=$$?; if [ -n "$$(ls $(ASAN_REPORTS))" ]; then cat $(ASAN_REPORTS)/*; \
	  echo "The sanitizers reported the faults above."; exit 1; fi; exit $$passed

bench: deps-test build/CMakeCache.txt
	@sh scripts/install-deps.sh bench
	cmake -S . -B build >/dev/null
	cmake --build build -j $(JOBS) --target benches
	sh bench/run-all.sh

fuzz: deps-fuzz
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build build/fuzz -j $(JOBS)

# The prefix is built in as well (the programs name the folder of installed examples).
install: deps-run build/CMakeCache.txt
	cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build -j $(JOBS)
	cmake --install build

# Removes exactly what the last `make install` put down, as its manifest lists it.
uninstall:
	@test -f build/install_manifest.txt || { echo "Nothing to uninstall: build/install_manifest.txt is missing."; exit 1; }
	xargs -d '\n' rm -f < build/install_manifest.txt
	-rmdir "$$(sed -n 's|/share/vorn/examples/.*||p' build/install_manifest.txt | head -1)/share/vorn/examples" \
	  "$$(sed -n 's|/share/vorn/examples/.*||p' build/install_manifest.txt | head -1)/share/vorn" 2>/dev/null
	rm -f build/install_manifest.txt

clean:
	rm -rf build

# `make run` builds and starts the 4.0 edition; `make test` builds and runs every test.
# Each installs the Debian packages it needs first (scripts/install-deps.sh, by list).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all run test test-asan build build-test deps deps-run deps-test deps-fuzz unit e2e bench fuzz install uninstall clean \
        deb test-package test-arm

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
	$(MAKE) --no-print-directory test-package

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

# The programs find their examples beside themselves, so one build installs under any prefix.
# build/install_record.txt lists what the install put down, the folders it made included.
install: deps-run build/CMakeCache.txt
	cmake --build build -j $(JOBS)
	sh scripts/install.sh install build "$(PREFIX)" build/install_record.txt

uninstall:
	@sh scripts/install.sh uninstall build/install_record.txt

# The Debian package, built in a copy of the tree: dpkg-buildpackage writes its results to the
# folder above the source, which is then build/deb/, and the clone stays as it was.
# DEB_ARCH=arm64 or armhf cross-builds the package for a Raspberry Pi.
DEB_JOBS := $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
DEB_ARCH ?=

deb:
	@sh scripts/install-deps.sh run deb $(if $(DEB_ARCH),arm)
	rm -rf build/deb
	mkdir -p build/deb/vorn
	tar -cf - --exclude=./build --exclude='./build-*' --exclude='./obj-*' --exclude=./.git . | tar -xf - -C build/deb/vorn
	cd build/deb/vorn && dpkg-buildpackage -us -uc -b -j$(DEB_JOBS) $(if $(DEB_ARCH),-a $(DEB_ARCH))
	rm -rf build/deb/vorn
	lintian --fail-on error,warning build/deb/vorn_*.changes
	@ls -l build/deb/*.deb

# Installs the package in a fresh Debian 12 root (as root), checks it there and purges it
# again; tests/package/install_test.sh alone does the same on this machine itself.
test-package: deb
	sh tests/package/fresh_root_test.sh build/deb/vorn_*_$$(dpkg --print-architecture).deb

# Cross-builds the behaviour tests for arm64 and armhf and runs them under qemu-user.
test-arm:
	@sh scripts/install-deps.sh run test arm
	sh tests/arm/run.sh

clean:
	rm -rf build

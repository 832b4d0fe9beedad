# `make run` builds and starts the 4.0 edition; `make test` builds and runs every test.
# Each installs the Debian packages it needs first (scripts/install-deps.sh, by list).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all run test build build-test deps deps-run deps-test deps-fuzz unit e2e bench fuzz install uninstall clean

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

clean:
	rm -rf build

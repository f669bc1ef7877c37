# `make play` builds and starts the game; `make test` builds and runs every test, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Say what is being done, not which directory make is in; cmake is configured only once per
# build folder (it reconfigures by itself when a CMakeLists.txt changes).
MAKEFLAGS += --no-print-directory
QUIET_CMAKE = -DCMAKE_TARGET_MESSAGES=OFF
# Every test's line goes to ctest.log in its build folder; what is shown is the failures, with
# their output, and the totals.
CTEST = ctest --output-on-failure -j $(JOBS) >ctest.log 2>&1; status=$$?; \
	grep -v -e '^ *Start ' -e ' Passed  ' -e '^Test project' -e '^$$' ctest.log; exit $$status

.PHONY: play build test test-plain test-sanitize sprites format clean install uninstall

play: build
	@echo "Starting kelvotrane (F1 quits)"
	@cd data && ../build/kelvotrane

build:
	@sh scripts/ensure-deps.sh build
	@test -f build/CMakeCache.txt || { echo "Configuring build/"; \
	    cmake -S . -B build $(QUIET_CMAKE) $(CMAKE_FLAGS) >/dev/null; }
	@echo "Building build/"
	@cmake --build build -j $(JOBS)

test:
	@sh scripts/ensure-deps.sh test
	@$(MAKE) test-plain test-sanitize

test-plain: build
	@echo "Testing build/"
	@cd build && $(CTEST)

test-sanitize:
	@test -f build-asan/CMakeCache.txt || { echo "Configuring build-asan/ (sanitizers)"; \
	    cmake -S . -B build-asan -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(QUIET_CMAKE) \
	    $(CMAKE_FLAGS) >/dev/null; }
	@echo "Building build-asan/"
	@cmake --build build-asan -j $(JOBS)
	@echo "Testing build-asan/"
	@cd build-asan && $(CTEST)

sprites: build
	cmake --build build --target sprites

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan

# ---- Installing ---------------------------------------------------------------------------------
# `make install PREFIX=/opt/kv` (default /usr/local; DESTDIR stages as usual). The data folder
# PREFIX/share/kelvotrane is fixed in the program, so a new PREFIX reconfigures build/ first.
PREFIX ?= /usr/local

install:
	@sh scripts/ensure-deps.sh build
	@grep -qx 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' build/CMakeCache.txt 2>/dev/null || { \
	    echo "Configuring build/ for $(PREFIX)"; \
	    cmake -S . -B build $(QUIET_CMAKE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null; }
	@echo "Building build/"
	@cmake --build build -j $(JOBS)
	@echo "Installing into $(DESTDIR)$(PREFIX)"
	@cmake --install build >build/install.log 2>&1; status=$$?; \
	    grep -v '^-- Up-to-date' build/install.log; exit $$status

uninstall:
	@test -f build/uninstall.cmake || { echo "Nothing to uninstall from: build/ is not configured"; exit 1; }
	@echo "Removing kelvotrane from $(DESTDIR)$(PREFIX)"
	@cmake -DPREFIX=$(PREFIX) -P build/uninstall.cmake

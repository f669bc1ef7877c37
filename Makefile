# `make play` builds and starts the game; `make test` builds and runs every test with g++ and
# with clang, then again under AddressSanitizer and UndefinedBehaviorSanitizer, with short
# fuzz runs and a short soak among them.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds per target for `make fuzz`, and games for `make soak`.
FUZZ_SECONDS ?= 600
GAMES ?= 1000
SEED ?= 1
# `make install PREFIX=/opt/kv` (default /usr/local; DESTDIR stages as usual).
PREFIX ?= /usr/local

# The player's build (build/) needs only the game's own libraries. The project's test builds
# (build-gcc/, build-clang/, build-asan/) build everything and make every warning an error.
PLAY_FLAGS = -DKV_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
TEST_FLAGS = -DKV_TESTS=ON -DKV_WERROR=ON -DKV_BOARD=ON $(CMAKE_FLAGS)
GCC_FLAGS = -DKV_LINE_TABLES=ON $(TEST_FLAGS)
CLANG_FLAGS = -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON -DKV_LINE_TABLES=ON $(TEST_FLAGS)
SANITIZE_FLAGS = -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(TEST_FLAGS)

# Say what is being done, not which directory make is in.
MAKEFLAGS += --no-print-directory
# Configures folder $(1) with flags $(2) only when it has no cache yet, its flags changed or a
# CMake file is newer than its configuration (cmake would reconfigure by itself while
# building, but only after it has looked for a target the new files add).
configure = @$(call configure_cmd,$(1),$(2))
configure_cmd = flags='$(2) -DCMAKE_TARGET_MESSAGES=OFF'; \
	if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/kv-flags 2>/dev/null)" != "$$flags" ] || \
	    [ -n "$$(find . -path './build*' -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) \
	        -newer $(1)/Makefile -print 2>/dev/null | head -n 1)" ]; then \
	    echo "Configuring $(1)/"; mkdir -p $(1); \
	    cmake -S . -B $(1) $$flags >$(1)/configure.log 2>&1 || { cat $(1)/configure.log; exit 1; }; \
	    echo "$$flags" >$(1)/kv-flags; \
	fi
# A test folder's build: nothing is printed but its time, or what failed. At a low priority,
# so that the tests on the wall clock, which start while the folder builds, keep their pace.
# Under `make test` the builds share its job slots; alone, a build takes JOBS of its own.
LOW = nice -n 10
# Lower still: what no test on the wall clock waits for soon.
LOWER = nice -n 15
BUILD_JOBS = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))
# build_cmd folder, targets (none: all), what is built
build_cmd = start=$$(date +%s); \
	$(LOW) cmake --build $(1) $(BUILD_JOBS) $(if $(2),--target $(2)) >$(1)/build.log 2>&1 || { \
	    grep -v -e '^\[ *[0-9]*%\]' -e '^gmake' $(1)/build.log; echo "$(1)/: the build failed"; exit 1; }; \
	echo "$(1)/: $(3) in $$(($$(date +%s) - start)) s"
# What a folder's tests on the wall clock need: the game, the board and the programs that drive them.
WALL_TARGETS = kelvotrane kelvotrane-board kelvotrane_window_tests kelvotrane_pad_tests
ALL_BUILDS = compile-asan compile-gcc compile-clang
# With fewer than 8 jobs the builds take every core, and even below them a browser's page
# misses its frames: there the tests on the wall clock wait until every folder is built.
WALL_AFTER = $(if $(shell [ $(JOBS) -lt 8 ] && echo few),$(ALL_BUILDS))
# A folder's tests: those on the wall clock (label realtime) at the normal priority; of them
# the sound check and the pad test (label unhurried), which keep moments of their own, once
# no build runs; the Debian package's check (label package) on its own, from the start; the
# rest at the builds' low priority once the folder is built. Every test's line goes to
# ctest.log, ctest-realtime.log, ctest-unhurried.log or ctest-package.log in the folder; what
# is shown is the failures, with their output, and the totals.
# run_tests folder, what is tested, priority, ctest's choice of tests, log
CTEST = ctest --output-on-failure --no-label-summary -j $(JOBS)
SHOWN = grep -v -e '^ *Start ' -e ' Passed  ' -e '^Test project' -e '^$$'
run_tests = @echo "$(1)/ tested$(2):"; cd $(1) && $(3) $(CTEST) $(4) >$(5) 2>&1; \
	status=$$?; $(SHOWN) $(5); exit $$status
TEST_LOGS = $(foreach f,build-gcc build-clang build-asan,$(f)/ctest.log $(f)/ctest-realtime.log \
	$(f)/ctest-unhurried.log) build-gcc/ctest-package.log

.PHONY: play build test test-gcc test-clang test-sanitize test-package test-page \
	$(foreach f,gcc clang asan,configure-$(f) compile-$(f)-first compile-$(f) test-$(f)-cpu \
	    test-$(f)-wall test-$(f)-unhurried) \
	fuzz soak bench bench-window bench-board sprites format clean install uninstall deb web board

# Only the game: no GoogleTest, no tools, no tests.
play: build
	@echo "Starting kelvotrane (F1 quits)"
	@cd data && ../build/kelvotrane

build:
	@sh scripts/ensure-deps.sh play
	$(call configure,build,$(PLAY_FLAGS))
	@echo "Building build/"
	@cmake --build build --target kelvotrane -j $(JOBS)

# The three folders are built side by side, the sanitizer build (the slowest to build and
# to test) first. In each, the game and the programs of the tests on the wall clock come
# first, and those tests start as soon as they are built, while the rest of the folder
# builds; its other tests follow. Meanwhile the page that the browser test of two folders
# drives is built once, and the Debian package's check, which builds the package itself, runs
# from the start. Each step prints its outcome when it ends; the last line adds up the tests.
# The steps that wait on tests hold a job slot each without using it: five more slots.
test:
	@sh scripts/ensure-deps.sh test
	@$(MAKE) -k -j $$(($(JOBS) + 5)) --output-sync=target \
	    test-sanitize test-page test-package test-gcc test-clang; status=$$?; \
	    sh tests/totals.sh $(TEST_LOGS); exit $$status

test-gcc: test-gcc-cpu test-gcc-wall test-gcc-unhurried
test-clang: test-clang-cpu test-clang-wall test-clang-unhurried
test-sanitize: test-asan-cpu test-asan-wall test-asan-unhurried

# Each folder's steps: its flags, then configure, first build, whole build and its tests.
FLAGS_gcc = $(GCC_FLAGS)
FLAGS_clang = $(CLANG_FLAGS)
FLAGS_asan = $(SANITIZE_FLAGS)
define folder_steps
# Configuring clears the test logs of an earlier run.
configure-$(1):
	@rm -f build-$(1)/ctest*.log
	$$(call configure,build-$(1),$$(FLAGS_$(1)))
compile-$(1)-first: configure-$(1)
	+@$$(call build_cmd,build-$(1),$$(WALL_TARGETS),the game and its window tests built)
compile-$(1): compile-$(1)-first
	+@$$(call build_cmd,build-$(1),,built)
test-$(1)-wall: compile-$(1)-first $$(WALL_AFTER)
	$$(call run_tests,build-$(1), on the wall clock,,-L realtime -LE unhurried,ctest-realtime.log)
test-$(1)-cpu: compile-$(1)
	$$(call run_tests,build-$(1),,$$(LOW),-LE 'realtime|package',ctest.log)
test-$(1)-unhurried: $$(ALL_BUILDS)
	$$(call run_tests,build-$(1), on the wall clock with no build running,,-L unhurried,ctest-unhurried.log)
endef
$(foreach f,gcc clang asan,$(eval $(call folder_steps,$(f))))

test-package: configure-gcc
	$(call run_tests,build-gcc, the Debian package,$(LOWER),-L package,ctest-package.log)

# The page the browser tests drive, and puppeteer-core, made ready once while the folders
# build; a page test that starts meanwhile waits for it. When that fails, or something is
# missing, the page test says so.
test-page:
	@mkdir -p build-web; start=$$(date +%s); \
	if $(LOWER) sh tests/web/prepare.sh build-web/build.log >build-web/prepare.log 2>&1; then \
	    echo "build-web/: the page built in $$(($$(date +%s) - start)) s"; fi

# Each fuzz target for FUZZ_SECONDS, one after the other; what they find lands in
# build-clang/fuzz/artifacts/.
FUZZ_TARGETS = sprite_set demo settings score_table
fuzz:
	@sh scripts/ensure-deps.sh test
	$(call configure,build-clang,$(CLANG_FLAGS))
	@cmake --build build-clang --target $(addprefix fuzz_,$(FUZZ_TARGETS)) -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	    build-clang/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	        -rss_limit_mb=2048 -print_final_stats=1 \
	        -artifact_prefix=$(CURDIR)/build-clang/fuzz/artifacts/ \
	        $(CURDIR)/build-clang/fuzz/corpus/$$t $(CURDIR)/build-clang/fuzz/seeds/$$t \
	        $(CURDIR)/tests/fuzz/regressions/$$t || exit 1; \
	done

# GAMES whole games in one process under the sanitizers, then in the plain build, where the
# resident memory is measured without the sanitizers' own.
soak:
	@sh scripts/ensure-deps.sh test
	$(call configure,build-asan,$(SANITIZE_FLAGS))
	@cmake --build build-asan --target kelvotrane_soak -j $(JOBS)
	build-asan/tests/kelvotrane_soak --games $(GAMES) --seed $(SEED) data
	$(call configure,build-gcc,$(GCC_FLAGS))
	@cmake --build build-gcc --target kelvotrane_soak -j $(JOBS)
	build-gcc/tests/kelvotrane_soak --games $(GAMES) --seed $(SEED) data

# Optimised, apart from the test builds: the figures are of the program as it is shipped.
bench:
	@sh scripts/ensure-deps.sh play
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS))
	@cmake --build build-bench -j $(JOBS) --target kelvotrane
	sh bench/timedemo.sh build-bench/kelvotrane
	sh bench/video.sh build-bench/kelvotrane

# The shared board in the same optimised build, with a private cluster of its own.
bench-board:
	@sh scripts/ensure-deps.sh install
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS))
	@cmake --build build-bench -j $(JOBS) --target kelvotrane-board kelvotrane_board_bench
	build-bench/kelvotrane_board_bench build-bench/kelvotrane-board data bench/demos/whole_run.txt

# The real window under a virtual X server: CPU and --stats for the title, prompt and play;
# then the same with keys and with a gamepad, in one process of their own.
bench-window: bench
	sh bench/window.sh build-bench/kelvotrane
	@cmake --build build-bench -j $(JOBS) --target kelvotrane_pad_bench
	build-bench/kelvotrane_pad_bench data

sprites:
	@sh scripts/ensure-deps.sh test
	$(call configure,build-gcc,$(GCC_FLAGS))
	@cmake --build build-gcc --target sprites

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-gcc build-clang build-asan build-bench build-web build-deb

# The data folder PREFIX/share/kelvotrane is fixed in the program, so a new PREFIX
# reconfigures build/ first.
# The game's page goes with it once make web has built it: the board serves it under /play/.
SITE_FLAGS = $(if $(wildcard build-web/site/index.html),-DKV_WEB_SITE=$(CURDIR)/build-web/site)
install:
	@sh scripts/ensure-deps.sh install
	@$(if $(SITE_FLAGS),:,echo "The game's page is not built (make web): the board will serve no /play/")
	$(call configure,build,$(PLAY_FLAGS) $(SITE_FLAGS))
	@echo "Building build/"
	@cmake --build build -j $(JOBS)
	@echo "Installing into $(DESTDIR)$(PREFIX)"
	@cmake --install build >build/install.log 2>&1; status=$$?; \
	    grep -v '^-- Up-to-date' build/install.log; exit $$status

uninstall:
	@test -f build/uninstall.cmake || { echo "Nothing to uninstall from: build/ is not configured"; exit 1; }
	@echo "Removing kelvotrane from $(DESTDIR)$(PREFIX)"
	@cmake -DPREFIX=$(PREFIX) -P build/uninstall.cmake

# The Debian package, kelvotrane_VERSION_ARCH.deb here, built in build-deb/ and checked with
# lintian, appstreamcli and desktop-file-validate.
deb:
	@sh scripts/ensure-deps.sh deb
	@echo "Building the Debian package in build-deb/"
	@deb=$$(sh scripts/build-deb.sh . build-deb $(JOBS)) && cp "$$deb" . && \
	    echo "$$(basename "$$deb"): lintian, appstreamcli and desktop-file-validate pass"

# The game as a web page in build-web/site/ (Debian's emscripten); README.md says how to
# serve it.
web:
	@sh scripts/ensure-deps.sh web
	@$(MAKE) -f web/web.mk -j $(JOBS)

# The shared board with the game's page beside it, for a newcomer: builds the board (in
# build/) and the page (build-web/site), then serves both on http://127.0.0.1:8080/ (the board
# at /, the game at /play/) with a private store in $XDG_DATA_HOME/kelvotrane-board/ (run by
# root, whose home the store's postgres account cannot enter, in build/board-data/). Ctrl+C
# stops it and its store.
board:
	@sh scripts/ensure-deps.sh board
	$(call configure,build,$(PLAY_FLAGS) -DKV_BOARD=ON)
	@echo "Building build/kelvotrane-board"
	@cmake --build build --target kelvotrane-board -j $(JOBS)
	@echo "Building the game's page in build-web/site"
	@mkdir -p build-web
	@$(MAKE) -f web/web.mk -j $(JOBS) >build-web/make.log 2>&1 || { cat build-web/make.log; exit 1; }
	@echo "Starting the board on http://127.0.0.1:8080/ (Ctrl+C stops it)"
	@if [ "$$(id -u)" -eq 0 ] && [ -z "$${XDG_DATA_HOME:-}" ] && \
	    ! su -s /bin/sh postgres -c "test -x '$$HOME'" 2>/dev/null; then \
	    mkdir -p build/board-data && chmod 755 build/board-data; \
	    echo "Its store is in build/board-data/: run by root, the store runs as postgres, which cannot enter $$HOME"; \
	    XDG_DATA_HOME=$(CURDIR)/build/board-data exec build/kelvotrane-board serve --data data; \
	fi; exec build/kelvotrane-board serve --data data

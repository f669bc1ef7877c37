# `make play` builds and starts the game; `make test` builds and runs every test with g++ and
# with clang, then again under AddressSanitizer and UndefinedBehaviorSanitizer, with short
# fuzz runs and a short soak among them.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds per target for `make fuzz`, and games for `make soak`.
FUZZ_SECONDS ?= 600
GAMES ?= 1000
SEED ?= 1

# The project's own test builds make every warning an error; a user's plain build does not.
TEST_FLAGS = -DKV_TESTS=ON -DKV_WERROR=ON $(CMAKE_FLAGS)
CLANG_FLAGS = -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON $(TEST_FLAGS)
SANITIZE_FLAGS = -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(TEST_FLAGS)

.PHONY: play build test test-gcc test-clang test-sanitize fuzz soak bench bench-window sprites format \
	clean

# Only the game: no GoogleTest, no tools, no tests.
play:
	@sh scripts/ensure-deps.sh play
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build --target kelvotrane -j $(JOBS)
	cd data && ../build/kelvotrane

build:
	@sh scripts/ensure-deps.sh test
	cmake -S . -B build $(TEST_FLAGS)
	cmake --build build -j $(JOBS)

test:
	@sh scripts/ensure-deps.sh test
	$(MAKE) test-gcc test-clang test-sanitize

test-gcc: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-clang:
	cmake -S . -B build-clang $(CLANG_FLAGS)
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan $(SANITIZE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, one after the other; what they find lands in
# build-clang/fuzz/artifacts/.
fuzz:
	@sh scripts/ensure-deps.sh test
	cmake -S . -B build-clang $(CLANG_FLAGS)
	cmake --build build-clang --target fuzz_sprite_set fuzz_demo -j $(JOBS)
	for t in sprite_set demo; do \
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
	cmake -S . -B build-asan $(SANITIZE_FLAGS)
	cmake --build build-asan --target kelvotrane_soak -j $(JOBS)
	build-asan/tests/kelvotrane_soak --games $(GAMES) --seed $(SEED) data
	cmake -S . -B build $(TEST_FLAGS)
	cmake --build build --target kelvotrane_soak -j $(JOBS)
	build/tests/kelvotrane_soak --games $(GAMES) --seed $(SEED) data

# Optimised, apart from the test builds: the figures are of the program as it is shipped.
bench:
	@sh scripts/ensure-deps.sh play
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target kelvotrane
	sh bench/timedemo.sh build-bench/kelvotrane

# The real window under a virtual X server: CPU and --stats for the title, prompt and play.
bench-window: bench
	sh bench/window.sh build-bench/kelvotrane

sprites:
	@sh scripts/ensure-deps.sh test
	cmake -S . -B build $(TEST_FLAGS)
	cmake --build build --target sprites

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-clang build-asan build-bench

# `make play` builds and starts the game; `make test` builds and runs every test, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: play build test test-plain test-sanitize sprites format clean bench bench-window

play: build
	cd data && ../build/kelvotrane

build:
	@sh scripts/ensure-deps.sh build
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test:
	@sh scripts/ensure-deps.sh test
	$(MAKE) test-plain test-sanitize

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Optimised, apart from the test builds: the figures are of the program as it is shipped.
bench:
	@sh scripts/ensure-deps.sh build
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target kelvotrane
	sh bench/timedemo.sh build-bench/kelvotrane

# The real window under a virtual X server: CPU and --stats for the title, prompt and play.
bench-window: bench
	sh bench/window.sh build-bench/kelvotrane

sprites: build
	cmake --build build --target sprites

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-bench

# The game as a web page in build-web/site/ (Debian's emscripten); docs/web.md says how to
# serve it.
.PHONY: web
web:
	@sh scripts/ensure-deps.sh web
	$(MAKE) -f web/web.mk -j $(JOBS)

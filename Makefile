# Thin wrapper over CMake. `make test` and `make run` install what is
# missing, configure, build and go; nothing here needs to be run first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench sanitize clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

run: build
	@if [ -x $(BUILD)/bin/nibblebox ]; then $(BUILD)/bin/nibblebox $(ARGS); \
	else echo "the nibblebox program is not built yet (the engine layer brings it)"; exit 1; fi

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DNIBBLEBOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

clean:
	rm -rf $(BUILD) build-asan

# The level report: plays every level with the level checker and rewrites docs/levels.md, its
# CSV and its plot (the plot needs gnuplot). The level files themselves are written from the
# design table with `levelcheck --design tools/levelcheck/levels.design --write-levels`.
.PHONY: levels
levels: configure
	cmake --build $(BUILD) --target levelcheck -j $(JOBS)
	$(BUILD)/bin/levelcheck --assets Resources --design tools/levelcheck/levels.design --jobs $(JOBS) \
	  --csv docs/levels.csv --markdown docs/levels.md --plot docs/levels.png

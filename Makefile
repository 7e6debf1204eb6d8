# Thin wrapper over CMake. `make test` and `make run` install what is
# missing, configure, build and go; nothing here needs to be run first.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench sanitize clean fuzz soak install deb service-check

all: build

deps:
	@tools/install-deps.sh

# A build folder keeps the CMAKE_FLAGS it was configured with (in .cmake-flags); other flags
# configure it afresh, since the cache would otherwise keep the old ones without a word.
export CMAKE_FLAGS
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS); \
	elif [ "$$(cat $(BUILD)/.cmake-flags 2>/dev/null)" != "$$CMAKE_FLAGS" ]; then \
	  echo "make: $(BUILD) was configured with other CMAKE_FLAGS; configuring it afresh"; \
	  cmake --fresh -S . -B $(BUILD) $(CMAKE_FLAGS); \
	fi
	@printf '%s' "$$CMAKE_FLAGS" > $(BUILD)/.cmake-flags

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# CTEST_ARGS pass on to CTest, such as -E PATTERN to leave tests out.
CTEST_ARGS ?=
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 $(CTEST_ARGS)

run: build
	@if [ -x $(BUILD)/bin/nibblebox ]; then $(BUILD)/bin/nibblebox $(ARGS); \
	else echo "the nibblebox program is not built yet (the engine layer brings it)"; exit 1; fi

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own
# (the benchmarks are left out of it: they never run there).
SANITIZE_FLAGS = -DNIBBLEBOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DNIBBLEBOX_BENCH=OFF
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="$(SANITIZE_FLAGS)"

clean:
	rm -rf $(BUILD) build-asan build-deb build-service dist

# Installs the game and the server under PREFIX, into DESTDIR when given (a staging folder):
# the game in games/, its assets in share/games/nibblebox, the server in sbin/.
PREFIX  ?= /usr/local
DESTDIR ?=
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian packages nibblebox and nibblebox-server, built with dpkg-buildpackage into DIST.
# The suite is left to `make test` unless DEB_BUILD_OPTIONS says otherwise.
DIST ?= dist
DEB_BUILD_OPTIONS ?= nocheck parallel=$(JOBS)
deb: deps
	DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" tools/build-deb.sh $(DIST)

# The server package on a Debian system of its own, booted with systemd-nspawn: the service
# starts at boot, sandboxed under a user of its own, and answers on its port. It needs root, a
# machine that may boot a container, and Debian's archive for the first debootstrap, so it is
# run by hand after `make deb`, not by CI.
service-check:
	@as_root=$$([ "$$(id -u)" -eq 0 ] || echo sudo); need=""; \
	command -v debootstrap >/dev/null || need="$$need debootstrap"; \
	command -v systemd-nspawn >/dev/null || need="$$need systemd-container"; \
	if [ -n "$$need" ]; then $$as_root apt-get update -qq; $$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$need; fi; \
	$$as_root tests/install/service_check.sh "$(DIST)/nibblebox-server_$$(dpkg-parsechangelog -SVersion)_$$(dpkg --print-architecture).deb" build-service

# Every fuzzing harness of tests/fuzz (or those FUZZ_HARNESSES names) for FUZZ_SECONDS each,
# FUZZ_JOBS at a time, built with clang's libFuzzer and the sanitizers in a build folder of its
# own. What crashes is saved under tests/fuzz/crashes/<harness>/ for committing; docs/fuzzing.md
# says more.
FUZZ_BUILD   ?= build-fuzz-clang
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4
FUZZ_HARNESSES ?=
FUZZ_FLAGS   = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNIBBLEBOX_SANITIZE=ON -DNIBBLEBOX_FUZZ=ON -DNIBBLEBOX_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
fuzz:
	$(MAKE) configure BUILD=$(FUZZ_BUILD) CMAKE_FLAGS="$(FUZZ_FLAGS)"
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_HARNESSES)

# The long crash run: the program killed SOAK_KILLS times at random moments while its bot plays
# (the test suite does 10), then a long bot session under the sanitizers, which must end clean.
SOAK_KILLS ?= 100
SOAK_MOVES ?= 2000
SOAK_ENV = SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
soak: build
	$(SOAK_ENV) python3 tests/crash/kill_program.py --program $(BUILD)/bin/nibblebox --work $(BUILD)/soak --kills $(SOAK_KILLS)
	$(MAKE) build BUILD=build-asan CMAKE_FLAGS="$(SANITIZE_FLAGS)"
	rm -rf build-asan/soak-data
	$(SOAK_ENV) UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/ubsan.supp \
	  build-asan/bin/nibblebox --headless --data-dir build-asan/soak-data --seed 1 \
	  --autoplay $(SOAK_MOVES) --attempts $(SOAK_MOVES) 2>build-asan/soak.log || { tail -n 40 build-asan/soak.log; exit 1; }
	@grep -E "autoplay: " build-asan/soak.log | tail -n 1

# The level report: plays every level with the level checker and rewrites docs/levels.md, its
# CSV and its plot (the plot needs gnuplot). The level files themselves are written from the
# design table with `levelcheck --design tools/levelcheck/levels.design --write-levels`.
.PHONY: levels
levels: configure
	cmake --build $(BUILD) --target levelcheck -j $(JOBS)
	$(BUILD)/bin/levelcheck --assets Resources --design tools/levelcheck/levels.design --jobs $(JOBS) \
	  --csv docs/levels.csv --markdown docs/levels.md --plot docs/levels.png

# Front door: `make run` and `make test` do all set-up on a fresh machine.
JOBS     ?= $(shell nproc)
CMAKE    ?= cmake
# Expanded when a recipe runs, i.e. after `deps` may have installed ninja.
GEN       = $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
# ThreadSanitizer's memory layout does not survive wide address randomisation on newer
# kernels; run its tests without it where the personality switch is allowed.
TSAN_WRAP = $(shell setarch -R true >/dev/null 2>&1 && echo setarch -R)
FUZZ_SECONDS ?= 30
RUN_ARGS ?=

.PHONY: all deps build run test test-plain test-asan test-tsan test-fuzz bench clean

all: build

# Debian packages the build needs; installed only when something is missing.
DEB_PKGS := cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
deps:
	@missing=""; \
	for p in $(DEB_PKGS); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# A tree keeps the generator it was first configured with.
define configure
	@$(CMAKE) -S . -B $(1) $$([ -f $(1)/CMakeCache.txt ] || echo "$(GEN)") -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) >/dev/null
endef

build: deps
	$(call configure,build,)
	@$(CMAKE) --build build -j $(JOBS)

run: build
	@./build/tools/touchsim/touchsim $(RUN_ARGS)

test-plain: deps
	$(call configure,build,)
	@$(CMAKE) --build build -j $(JOBS)
	@cd build && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-asan: deps
	$(call configure,build-asan,-DTS_SANITIZE=asan)
	@$(CMAKE) --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)

test-tsan: deps
	$(call configure,build-tsan,-DTS_SANITIZE=tsan)
	@$(CMAKE) --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_WRAP) ctest --output-on-failure --no-tests=error -j $(JOBS)

test-fuzz: deps
	$(call configure,build-fuzz,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTS_BUILD_TESTS=OFF -DTS_BUILD_FUZZ=ON -DTS_FUZZ_SECONDS=$(FUZZ_SECONDS))
	@$(CMAKE) --build build-fuzz -j $(JOBS)
	@# The fuzz tree registers its tests below tests/fuzz only.
	@cd build-fuzz/tests/fuzz && if ctest -N | grep -q '^Total Tests: 0$$'; then echo "fuzz: no fuzz targets yet"; \
	  else ctest --output-on-failure -j $(JOBS); fi

test: test-plain test-asan test-tsan test-fuzz
	@echo "all test runs passed"

bench: deps
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DTS_BUILD_TESTS=OFF -DTS_BUILD_BENCH=ON)
	@$(CMAKE) --build build-bench -j $(JOBS)
	@for b in $$(find build-bench/bench -type f -executable -name 'bench_*' | sort); do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench

# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
# Ninja starts no new compiler while the load average is above this, so parallel builds on one
# machine do not run it out of memory.
LOAD_LIMIT ?= $(shell echo $$(( $$(nproc) + 2 )))

.PHONY: run test deps ui build test-core test-ui test-e2e lint format bench fuzz asan clean

run: build
	$(BUILD_DIR)/parcelory

test: build
	scripts/run-tests $(BUILD_DIR)

deps:
	scripts/install-deps

# The interface is built again only when one of its sources is newer than the last build, so a
# second `make build` leaves ui/dist, and with it the embedded interface and the programs, alone.
# Tests, benchmarks and the test pages are not part of the build; the shell's policy is, since the
# page carries it.
UI_SOURCES := $(shell find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -path ui/generated -prune \
	-o -path ui/e2e-pages -prune -o -path ui/bench -prune -o -type f ! -name '*.test.ts' ! -name '*.test.tsx' -print) \
	scripts/generate-divisions src/app/app_config.cpp
UI_BUILD := ui/dist/index.html

ui: $(UI_BUILD)

$(UI_BUILD): $(UI_SOURCES) | deps
	cd ui && npm run build

# CMake is configured once (or again when CMAKE_FLAGS are given); later builds re-check the
# configuration themselves.
build: ui
	@test -f $(BUILD_DIR)/build.ninja -a -z "$(CMAKE_FLAGS)" || cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -- -l $(LOAD_LIMIT)

# One suite at a time (after `make build`).
test-core:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $$(nproc)

test-ui:
	cd ui && npx vitest run

test-e2e:
	scripts/run-tests $(BUILD_DIR) e2e

# ESLint over the interface (also part of `make test`).
lint:
	scripts/run-tests $(BUILD_DIR) lint

# Prettier on the lines changed since the branch left main; untouched lines keep their form.
format:
	scripts/format-changed

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks
	cd ui && npx vitest bench --run --dir ../bench
	cd ui && npx vitest bench --run --dir bench

# libFuzzer targets of tests/fuzz, built with clang in a folder of their own and run for
# FUZZ_SECONDS each (at once); not part of `make test`.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPARCELORY_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target fuzzers -- -l $(LOAD_LIMIT)
	scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

# The C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their
# own and run whole; any report fails the run. Not part of `make test`.
ASAN_DIR ?= build-asan
asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DPARCELORY_SANITIZE=ON
	cmake --build $(ASAN_DIR) --target parcelory_tests -- -l $(LOAD_LIMIT)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $$(nproc) -L core

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(ASAN_DIR) ui/dist

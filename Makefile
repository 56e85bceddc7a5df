# Two commands do everything on a fresh Debian machine:
#   make test   install what is missing, build, run every test (also under ASan+UBSan)
#   make demo   install what is missing, build the MEX gateway and run the Octave demo
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS  += --no-print-directory

.PHONY: all deps build build-asan test test-asan test-octave demo mex bench bench-constrained clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTALMIR_SANITIZE=ON -DTALMIR_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) </dev/null

# The Octave scripts are started with run(): octave/ never joins the path, so neither its
# help file matlabTalmir.m (which would shadow the MEX file) nor demo.m (which would shadow
# Octave's own demo) gets in the way.
test-octave: mex
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); run('$(CURDIR)/octave/runTests.m')" </dev/null

# The plain build's CTest run comes last, so that its summary line closes the output.
test: test-asan test-octave build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) </dev/null

# CMake's target mex (part of the default build) compiles the gateway with mkoctfile.
mex: build
	cmake --build $(BUILD) --target mex

demo: mex
	cd octave/examples && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); run('$(CURDIR)/octave/demo.m')" </dev/null

bench: build
	@for b in $(BUILD)/*Bench; do [ -x $$b ] && $$b; done

# matlabTalmir, NLopt's COBYLA and Octave's sqp side by side on the Hock-Schittkowski table;
# the markdown table goes to $(BUILD)/bench/constrained.md.
bench-constrained: mex
	mkdir -p $(BUILD)/bench
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); addpath('$(CURDIR)/bench/constrained'); hockSchittkowskiBench('$(abspath $(BUILD))/bench/constrained.md')" </dev/null

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

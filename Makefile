# Two commands do everything on a fresh Debian machine:
#   make test   install what is missing, build, run every test (also under ASan+UBSan)
#   make demo   install what is missing, build the MEX gateway and run the Octave demo
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds of fuzzing: a few in make test, longer in make fuzz.
FUZZ_RUNS_TEST ?= 1000
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
MAKEFLAGS  += --no-print-directory

VERSION    := 1.11.0

# The GoogleTest cases run twice in one process (a case that passes only in a fresh process
# fails the second time), and the whole executables also in a shuffled order: under CTest
# (one process per case) through GoogleTest's environment variables, in test-shuffled by
# running each executable whole. The order comes from a fixed seed, printed by GoogleTest,
# so that a failure can be replayed; GTEST_SHUFFLE_SEED=0 draws a new order from the clock.
GTEST_SHUFFLE_SEED ?= 1
GTEST_REPEATED = GTEST_REPEAT=2
# The C++ files checked by clang-format (style in .clang-format).
FORMAT_FILES = $(sort $(wildcard $(addsuffix /*.cpp,$(FORMAT_FOLDERS)) $(addsuffix /*.h,$(FORMAT_FOLDERS))))
FORMAT_FOLDERS = diagnostics numeric objective model solvers driver api gateway python examples \
                 bench fuzz tests tests/support tests/layering tests/tools

.PHONY: all deps build build-asan build-fuzz test test-asan test-shuffled test-format \
        test-octave test-package test-fuzz test-python demo mex python package bench bench-cpp bench-octave \
        bench-expensive bench-rounds bench-quick bench-constrained bench-large bench-front bench-constraints bench-cost bench-faces fuzz soak valgrind clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTALMIR_SANITIZE=ON -DTALMIR_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# One case is left to the plain build: the 5-variable half-space face from 2n+1 points takes
# 34,101 evaluations (55 s in the plain build, far beyond an hour with the sanitizers and the
# repetition); its many evaluations are a fault of the method still open, not of memory.
ASAN_EXCLUDED = 'FailureFaces\.AnswerOnTheFaceWhereTheObjectiveStopsFailing/the half-space x1 \+ \.\.\. \+ x5 <= 1 from 2n\+1 points$$'
test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(GTEST_REPEATED) ctest --output-on-failure -j $(JOBS) -E $(ASAN_EXCLUDED) </dev/null

# Every GoogleTest executable of the plain build run whole, twice, each time in another
# shuffled order (seeds GTEST_SHUFFLE_SEED and the next one), JOBS executables at a time.
test-shuffled: build
	bash tools/run-shuffled.sh $(BUILD) $(GTEST_SHUFFLE_SEED) $(JOBS)

# The formatting, as clang-format would write it (dry run: nothing is changed). To mend a
# file: clang-format -i FILE.
test-format: deps
	clang-format --dry-run -Werror $(FORMAT_FILES)

# The Octave scripts are started with run(): octave/ never joins the path, so neither its
# help file matlabTalmir.m (which would shadow the MEX file) nor demo.m (which would shadow
# Octave's own demo) gets in the way.
test-octave: mex
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); run('$(CURDIR)/octave/runTests.m')" </dev/null

# The Octave package: make package writes $(BUILD)/talmir-$(VERSION).tar.gz; test-package
# installs it into a temporary prefix, solves through it and removes it.
package:
	bash tools/make-package.sh $(BUILD) $(VERSION)

test-package: package
	bash tools/test-package.sh $(BUILD) $(VERSION)

# The libFuzzer target over runOptimizer (fuzz/), built with clang, the core instrumented.
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMIR_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The checked-in corpus is read only; new inputs go to a work folder of the build. An input
# that crashes or hangs is written to $(FUZZ_BUILD)/crash-* or timeout-*: copy it to
# fuzz/regressions/ and fix the fault (tests/fuzzRegressionTest.cpp replays the folder).
# An input is a hang when it runs longer than 120 s: some inputs of the corpus make the
# restoration crawl for seconds (hundreds of thousands of cheap evaluations from a tiny rho),
# and a busy machine must not turn them into failures.
FUZZ_RUN = mkdir -p $(FUZZ_BUILD)/corpus-work && cd $(FUZZ_BUILD) && \
  ASAN_OPTIONS=allocator_may_return_null=1 ./fuzzRunOptimizer -timeout=120 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus-work $(CURDIR)/fuzz/corpus </dev/null

# make test: the corpus, then a fixed number of new inputs from a fixed seed, so that the
# result does not depend on the speed of the machine.
test-fuzz: build-fuzz
	$(FUZZ_RUN) -seed=1 -runs=$(FUZZ_RUNS_TEST)

fuzz: build-fuzz
	$(FUZZ_RUN) -max_total_time=$(FUZZ_SECONDS)

# 1,000 calls in one Octave session with the resident memory at the start and the end.
soak: mex
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); soak();" </dev/null

# The end-to-end Octave cases under valgrind memcheck (slow: minutes; not part of make test).
valgrind: mex
	cd octave/tests && valgrind --tool=memcheck --error-exitcode=3 --errors-for-leak-kinds=none \
	  --suppressions=$(CURDIR)/tools/octave.supp \
	  octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); valgrindCases()" </dev/null

# The Python module talmir in the build tree: $(BUILD)/python/talmir (the extension and the
# package's Python files), for Debian's own interpreter (CMake's TALMIR_PYTHON_EXECUTABLE):
#   PYTHONPATH=$(BUILD)/python /usr/bin/python3 -c "import talmir; ..."
PYTHON ?= /usr/bin/python3
python: build
	cmake --build $(BUILD) --target talmir_python

# The Python tests (pytest from Debian), over the module of the build tree; the C++ side of
# their Hock-Schittkowski table is the build's hockSchittkowskiSolveTable. Nothing is written
# into the source tree (no bytecode, no pytest cache).
test-python: python
	PYTHONPATH=$(abspath $(BUILD))/python PYTHONDONTWRITEBYTECODE=1 \
	  TALMIR_SOLVE_TABLE=$(abspath $(BUILD))/hockSchittkowskiSolveTable \
	  $(PYTHON) -m pytest -q -p no:cacheprovider python/tests </dev/null

# The plain build's CTest run comes last, so that its summary line closes the output.
test: test-format test-asan test-octave test-package test-fuzz test-shuffled test-python build
	cd $(BUILD) && $(GTEST_REPEATED) ctest --output-on-failure -j $(JOBS) </dev/null

# CMake's target mex (part of the default build) compiles the gateway with mkoctfile.
mex: build
	cmake --build $(BUILD) --target mex

demo: mex
	cd octave/examples && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); demoPlotFolder = '$(abspath $(BUILD))'; run('$(CURDIR)/octave/demo.m')" </dev/null

# make bench = bench-cpp (the optimizer's own overhead, Google Benchmark programs) and
# bench-octave (matlabTalmir against its peers on the More-Wild problems, evaluations counted
# inside the objective; tables and plots in $(BUILD)/bench/, see docs/benchmarks.md).
bench: bench-cpp bench-octave bench-constrained bench-large bench-expensive bench-cost bench-rounds

bench-cpp: build
	@for b in $(BUILD)/*Bench; do [ -x $$b ] && $$b; done

BENCH_OCTAVE = octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); \
  addpath('$(CURDIR)/bench/octave'); runBench('$(1)', '$(abspath $(BUILD))/$(2)');" </dev/null

bench-octave: mex
	$(call BENCH_OCTAVE,full,bench)

# An objective of 0.2 s per point: parallel batches, resume, a run killed and resumed from
# its checkpoint (outputs in $(BUILD)/bench-expensive/expensive.md).
bench-expensive: mex
	octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); \
	  addpath('$(CURDIR)/bench/expensive'); expensiveBench('$(abspath $(BUILD))/bench-expensive');" </dev/null

# What the front talmir costs per point, without the optimizer (a stand-in takes the MEX
# file's place): the median around the 40th to the 19,900th point of 20,000.
bench-front: mex
	octave-cli --no-gui --no-history --norc --eval "addpath('$(CURDIR)/bench/front'); \
	  frontCallCost('$(abspath $(BUILD))', 20000, 10, 3);" </dev/null

# One run with 1e3 to 1e6 trivial non-linear constraints through the MEX and talmir: the wall
# time, the answer and the calls (bench/constraints/manyConstraintsBench.m, a minute).
bench-constraints: mex
	octave-cli --no-gui --no-history --norc --eval "addpath('$(CURDIR)/bench/constraints'); \
	  manyConstraintsBench('$(abspath $(BUILD))');" </dev/null

# The optimizer's own CPU per evaluation beside NLopt's BOBYQA and NEWUOA, and its growth in
# n (bench/modelCost/costPerEvaluation.m; tables in $(BUILD)/bench/cost.md, a few minutes).
bench-cost: mex
	mkdir -p $(BUILD)/bench
	octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); \
	  addpath('$(CURDIR)/bench/modelCost'); costPerEvaluation('$(abspath $(BUILD))/bench/cost.md')" </dev/null

# A dozen problems, smooth form, tau = 1e-5: a quick look (outputs in $(BUILD)/bench-quick/).
bench-quick: mex
	$(call BENCH_OCTAVE,quick,bench-quick)

# matlabTalmir beside NLopt's BOBYQA and NEWUOA from 10 to 80 variables: a bounded quadratic,
# the chained Rosenbrock function and a minimal surface (budget 500 n, at most 120 s a call;
# a few minutes, the n = 80 rows most of them); the table goes to $(BUILD)/bench/large.md.
bench-large: mex
	mkdir -p $(BUILD)/bench
	octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); \
	  addpath('$(CURDIR)/bench/octave'); largeProblemsBench('$(abspath $(BUILD))/bench/large.md');" </dev/null

# Answers on the face of a region where the objective fails, from each first set, through
# both hosts (under a minute); the table goes to $(BUILD)/bench/faces.md.
bench-faces: mex
	mkdir -p $(BUILD)/bench
	octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); \
	  addpath('$(CURDIR)/bench/octave'); failureFacesBench('$(abspath $(BUILD))/bench/faces.md');" </dev/null

# matlabTalmir, NLopt's COBYLA and Octave's sqp side by side on the Hock-Schittkowski table;
# the markdown table goes to $(BUILD)/bench/constrained.md.
# Rounds of q points (p.batchSize, one vectorized call per round) on the More-Wild problems and
# the Hock-Schittkowski table, q = 1, 4, 8, n+1, beside sqp counted in rounds (a few minutes;
# the tables go to $(BUILD)/bench/rounds.md).
bench-rounds: mex
	mkdir -p $(BUILD)/bench
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); addpath('$(CURDIR)/bench/octave'); addpath('$(CURDIR)/bench/constrained'); addpath('$(CURDIR)/bench/rounds'); roundsBench('$(abspath $(BUILD))/bench/rounds.md')" </dev/null

bench-constrained: mex
	mkdir -p $(BUILD)/bench
	cd octave/tests && octave-cli --no-gui --no-history --norc --eval "addpath('$(abspath $(BUILD))'); addpath('$(CURDIR)/bench/constrained'); hockSchittkowskiBench('$(abspath $(BUILD))/bench/constrained.md')" </dev/null

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

// Arbitrary problems for the optimizer, decoded from a byte string: the dimension, the start
// point, bounds, linear and non-linear constraints, the rescaling mode, rho and the iteration
// limit, and the values and error flags the objective returns, NaN and infinities included.
// Shared by the libFuzzer target (fuzzRunOptimizer.cpp) and the regression test that
// replays the inputs it found (tests/fuzzRegressionTest.cpp).
//
// runFuzzProblem runs one decoded problem to its end; a fatal exit is a clean end, anything
// the sanitizers catch is not.
#ifndef TALMIR_FUZZ_FUZZPROBLEM_H
#define TALMIR_FUZZ_FUZZPROBLEM_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/CorrectScaleOF.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {
namespace fuzzing {

// Small problems only: a run must take milliseconds for the fuzzer to try many.
constexpr int kMaxFuzzDimension = 6;
constexpr int kMaxFuzzLinearConstraints = 3;
constexpr int kMaxFuzzNLConstraints = 2;
constexpr int kMaxFuzzIterations = 40;
// Evaluations after which every further one fails: a bound on the work of one input.
constexpr int kMaxFuzzEvaluations = 3000;

// Reads the input byte by byte; past its end every read gives 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  bool exhausted() const { return position_ >= size_; }

  // A double of every kind: one of the special values, a small multiple of 1/8, or the
  // raw bits of the next 8 bytes.
  double value() {
    static const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      0.0,
                                      -0.0,
                                      1.7e308,
                                      -1.7e308,
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1e-300,
                                      1e300,
                                      1e-12,
                                      1e12};
    constexpr int kSpecials = sizeof specials / sizeof specials[0];
    const std::uint8_t selector = byte();
    if (selector < kSpecials) return specials[selector];
    if (selector < 200) return (static_cast<int>(selector) - 100) / 8.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits = (bits << 8) | byte();
    double raw;
    std::memcpy(&raw, &bits, sizeof raw);
    return raw;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// f(x) = sum (x_i - i)^2 + the coupling x_0 x_last, replaced at chosen evaluations by a value
// of the input with its error flag; non-linear constraints are linear forms of the input.
class FuzzObjective : public ObjectiveFunction {
 public:
  FuzzObjective(int n, ByteReader& reader) : reader_(reader) {
    std::strcpy(name, "FUZZ");
    xStart = Vector(n);
  }

  double eval(const Vector& x, int* errorFlag) override {
    evaluations++;
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += (x[i] - i) * (x[i] - i);
    if (x.size() > 1) f += x[0] * x[x.size() - 1];
    int flag = 0;
    // One byte per evaluation while the input lasts: 1 in 4 evaluations takes an input value,
    // 1 in 8 fails.
    const std::uint8_t choice = reader_.byte();
    if ((choice & 3) == 0 && !reader_.exhausted()) f = reader_.value();
    if ((choice & 0x70) == 0x70) flag = 1 + (choice >> 7);
    if (evaluations > kMaxFuzzEvaluations) flag = 1;
    if (errorFlag != nullptr) *errorFlag = flag;
    updateCounter(f, x, flag);
    return f;
  }

  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    double c = constraintOffset[j];
    for (int i = 0; i < x.size(); i++) c += constraintSlope[j] * x[i];
    if (errorFlag != nullptr) *errorFlag = 0;
    return c;
  }

  double constraintOffset[kMaxFuzzNLConstraints] = {};
  double constraintSlope[kMaxFuzzNLConstraints] = {};
  int evaluations = 0;

 private:
  ByteReader& reader_;
};

// Decodes and runs one problem. Returns 0 after a normal end, 1 without a model, 2 after a
// fatal exit (every one a clean outcome).
inline int runFuzzProblem(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  const int n = 1 + reader.byte() % kMaxFuzzDimension;
  FuzzObjective objective(n, reader);
  for (int i = 0; i < n; i++) objective.xStart[i] = reader.value();
  objective.setDefaultBounds();
  const std::uint8_t shape = reader.byte();
  if (shape & 1)
    for (int i = 0; i < n; i++) objective.bl[i] = reader.value();
  if (shape & 2)
    for (int i = 0; i < n; i++) objective.bu[i] = reader.value();
  const int m = (shape >> 2) % (kMaxFuzzLinearConstraints + 1);
  if (m > 0) {
    objective.A = Matrix(m, n);
    objective.b = Vector(m);
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n; j++) objective.A[i][j] = reader.value();
      objective.b[i] = reader.value();
    }
  }
  objective.nNLConstraints = (shape >> 4) % (kMaxFuzzNLConstraints + 1);
  for (int j = 0; j < objective.nNLConstraints; j++) {
    objective.constraintOffset[j] = reader.value();
    objective.constraintSlope[j] = reader.value();
  }
  const int scalingMode = (shape >> 6) % 3;
  Vector factors(n);
  for (int i = 0; i < n && scalingMode == 2; i++) factors[i] = std::fabs(reader.value());
  const double rhoStart = reader.value();
  const double rhoEnd = reader.value();
  const int niter = 1 + reader.byte() % kMaxFuzzIterations;
  objective.initTolLC();

  // The checks of the gateway: what it refuses never reaches the optimizer.
  auto finitePositive = [](double v) { return std::isfinite(v) && v > 0; };
  for (int i = 0; i < n; i++) {
    if (!std::isfinite(objective.xStart[i])) return 1;
    if (std::isnan(objective.bl[i]) || std::isnan(objective.bu[i])) return 1;
    if (scalingMode == 2 && !finitePositive(factors[i])) return 1;
  }
  for (int i = 0; i < m; i++) {
    if (!std::isfinite(objective.b[i])) return 1;
    for (int j = 0; j < n; j++)
      if (!std::isfinite(objective.A[i][j])) return 1;
  }
  if (!std::isfinite(rhoStart) || !std::isfinite(rhoEnd) || rhoEnd < 0 || rhoStart < rhoEnd)
    return 1;
  if (scalingMode == 1 && rhoStart > 0.5) return 1;

  setVerbosityLevel(3);  // the runs print nothing
  try {
    std::unique_ptr<CorrectScaleOF> rescaled;
    ObjectiveFunction* chosen = &objective;
    if (scalingMode == 1) rescaled = std::make_unique<CorrectScaleOF>(&objective);
    if (scalingMode == 2) rescaled = std::make_unique<CorrectScaleOF>(&objective, factors);
    if (rescaled != nullptr) chosen = rescaled.get();
    return runOptimizer(rhoStart, rhoEnd, niter, chosen);
  } catch (const FatalExitError&) {
    return 2;
  }
}

}  // namespace fuzzing
}  // namespace TALMIR

#endif

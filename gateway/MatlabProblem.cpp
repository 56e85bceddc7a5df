#include "gateway/MatlabProblem.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "api/solve.h"
#include "model/modelSize.h"
#include "numeric/utilities.h"

using TALMIR::HostArray;
using TALMIR::hostPrint;
using TALMIR::INF;

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// 2^31: a count or a flag of this magnitude or more does not fit an int.
constexpr double kIntLimit = 2147483648.0;

// Prints one "TALMIR ERROR" line about field `field` of p; `what` ends the sentence.
void printFieldError(const char* field, const char* what) {
  char text[256];
  std::snprintf(text, sizeof text, "TALMIR ERROR: 'parameter.%s' must be %s.\n", field, what);
  hostPrint(text);
}

constexpr const char* kFiniteArray = "a real, non-sparse double array of finite values";
constexpr const char* kFiniteMatrix = "a real, non-sparse double matrix of finite values";
constexpr const char* kBoundArray = "a real, non-sparse double array without NaN";
constexpr const char* kFactorArray = "a real, non-sparse double array of finite positive values";
constexpr const char* kFunction = "a function name (a character row) or a function handle";
constexpr const char* kConstraintCount = "a whole number from 0 to 2147483647";
constexpr const char* kEvaluationCount = "a whole number from 1 to 2147483647, or Inf";

constexpr const char* kBatchSize = "a whole number from 1 to 2147483647";
constexpr const char* kSwitch = "true or false (a logical or numeric scalar)";
constexpr const char* kTraceMatrix =
    "a real, non-sparse double matrix: one line per evaluation, the point, the value and the "
    "error flag (the fourth result of an earlier call)";

// Every field of p that a call reads.
constexpr const char* kKnownFields[] = {"xstart",
                                        "f",
                                        "bl",
                                        "bu",
                                        "a",
                                        "b",
                                        "c",
                                        "nNLConstraints",
                                        "scalingFactor",
                                        "maxFunEvals",
                                        "outputFcn",
                                        "display",
                                        "vectorized",
                                        "exactConstraints",
                                        "initialTrace",
                                        "nNLEqualities",
                                        "ceq",
                                        "honourLinear",
                                        "initialPoints",
                                        "programmingErrors",
                                        "constraintsAtOnce",
                                        "batchSize"};

// The identifiers of the errors that only a programming error raises: Octave 7's own (which
// reports a bad subscript as Octave:invalid-index, older versions as Octave:bad-index) and
// MATLAB's.
constexpr const char* kProgrammingErrorIdentifiers[] = {"Octave:undefined-function",
                                                        "Octave:invalid-fun-call",
                                                        "Octave:index-out-of-bounds",
                                                        "Octave:bad-index",
                                                        "Octave:invalid-index",
                                                        "Octave:nonconformant-args",
                                                        "MATLAB:UndefinedFunction",
                                                        "MATLAB:undefinedVarOrFunction",
                                                        "MATLAB:TooManyInputs",
                                                        "MATLAB:minrhs",
                                                        "MATLAB:maxrhs",
                                                        "MATLAB:TooManyOutputs",
                                                        "MATLAB:badsubscript",
                                                        "MATLAB:index:outOfBounds",
                                                        "MATLAB:dimagree",
                                                        "MATLAB:sizeDimensionsMustMatch"};

// Whether a call asked for 2 outputs failed because the function gives only 1: cellfun's own
// failure (Octave: "function returned fewer than nargout values"), or an error raised inside
// the function for it (a varargout{1:nargout} handed on to a function of one output; MATLAB's
// unassigned outputs).
bool failedForFewerOutputs(TALMIR::CallOutcome outcome, const TALMIR::RaisedError& error) {
  if (outcome == TALMIR::CallOutcome::hostFailed) return true;
  if (outcome != TALMIR::CallOutcome::raised) return false;
  for (const char* id : {"Octave:invalid-fun-call", "MATLAB:TooManyOutputs",
                         "MATLAB:unassignedOutputs", "MATLAB:maxlhs"})
    if (std::strcmp(error.identifier, id) == 0) return true;
  return std::strstr(error.message, "undefined in return list") != nullptr;
}

// Edit distance of a and b, letters compared without case.
int editDistance(const char* a, const char* b) {
  const size_t m = std::strlen(a), n = std::strlen(b);
  std::vector<int> row(n + 1);
  for (size_t j = 0; j <= n; j++) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= m; i++) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= n; j++) {
      const int above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[n];
}

// One warning line for each field of p that no call reads (a misspelt 'maxFunEval', a
// 'Display' of another convention), naming the known field nearest to it: such a field would
// otherwise be ignored without a word.
void warnAboutUnknownFields(const mxArray* p) {
  const int count = mxGetNumberOfFields(p);
  for (int k = 0; k < count; k++) {
    const char* field = mxGetFieldNameByNumber(p, k);
    if (field == nullptr) continue;
    const char* nearest = nullptr;
    int best = 0;
    for (const char* known : kKnownFields) {
      const int d = std::strcmp(field, known) == 0 ? -1 : editDistance(field, known);
      if (nearest == nullptr || d < best) {
        nearest = known;
        best = d;
      }
    }
    if (best < 0) continue;
    char text[256];
    std::snprintf(text, sizeof text,
                  "TALMIR WARNING: 'parameter.%.80s' is not a field that matlabTalmir reads; it "
                  "is ignored (did you mean 'parameter.%s'?).\n",
                  field, nearest);
    hostPrint(text);
  }
}

bool isFiniteArray(const mxArray* array) {
  return TALMIR::isRealDoubleArray(array) && TALMIR::isAllFinite(array);
}

// Reads a bound vector: -Inf and Inf (and anything beyond +-1.7e308) become the system's
// "no bound" values -1.7e308 and 1.7e308.
void copyBounds(const mxArray* array, std::vector<double>& bounds) {
  const double* values = mxGetPr(array);
  for (size_t i = 0; i < bounds.size(); i++)
    bounds[i] = TALMIR::minOf(TALMIR::maxOf(values[i], -INF), INF);
}

// The value returned by a user's function: true for a real, finite numeric scalar. *value
// receives the (real part of the) first element of any non-empty numeric result, else NaN,
// so that the record shows what the function returned.
bool readReturnedValue(const mxArray* output, double* value) {
  *value = kNoValue;
  if (output == nullptr || !mxIsNumeric(output) || mxIsSparse(output) || mxIsEmpty(output))
    return false;
  *value = mxGetScalar(output);
  return !mxIsComplex(output) && mxGetNumberOfElements(output) == 1 && std::isfinite(*value);
}

// What a returned value that is no real finite numeric scalar is, in words: "no value",
// "a 2-by-1 double array", "a char array", "NaN", ...
void describeReturnedValue(const mxArray* output, double value, char* text, size_t size) {
  if (output == nullptr) {
    std::snprintf(text, size, "no value");
  } else if (!mxIsNumeric(output) || mxIsSparse(output) || mxIsComplex(output) ||
             mxGetNumberOfElements(output) != 1) {
    std::snprintf(text, size, "a %s%s%zu-by-%zu %s array", mxIsComplex(output) ? "complex " : "",
                  mxIsSparse(output) ? "sparse " : "", mxGetM(output), mxGetN(output),
                  mxGetClassName(output));
  } else {
    std::snprintf(text, size, "%g", value);
  }
}

// The optional error output: absent or empty means success; a real integer scalar (or a
// logical) is the flag; anything else is a failure (flag 1): a value outside the int range,
// NaN, a fraction such as 0.5 (truncated toward zero it would read as a success), or more
// than one element such as [0 1].
int readErrorFlag(const mxArray* output) {
  if (output == nullptr) return 0;
  if (!(mxIsNumeric(output) || mxIsLogical(output)) || mxIsComplex(output) || mxIsSparse(output))
    return 1;
  if (mxIsEmpty(output)) return 0;
  if (mxGetNumberOfElements(output) != 1) return 1;
  double flag = mxGetScalar(output);
  if (!std::isfinite(flag) || std::fabs(flag) >= kIntLimit || flag != std::trunc(flag)) return 1;
  return static_cast<int>(flag);
}

// The switch p.<name> (true, false, or a finite number: non-zero means on) into *on, left as it
// is when the field is absent; false, with the field's error, when it is malformed.
bool readSwitch(const mxArray* p, const char* name, bool* on) {
  const mxArray* field = mxGetField(p, 0, name);
  if (field == nullptr) return true;
  double value = 0;
  if (mxGetNumberOfElements(field) == 1 && mxIsLogical(field)) {
    value = mxGetLogicals(field)[0] ? 1 : 0;
  } else if (mxGetNumberOfElements(field) != 1 || !TALMIR::readFiniteNumber(field, &value)) {
    printFieldError(name, kSwitch);
    return false;
  }
  *on = value != 0;
  return true;
}

}  // namespace

UserProgrammingError::UserProgrammingError(const char* id, const char* label, const char* text) {
  std::snprintf(identifier, sizeof identifier, "%s", id);
  std::snprintf(message, sizeof message, "TALMIR ERROR: %s raised an error: %s", label, text);
}

bool isProgrammingErrorIdentifier(const char* identifier) {
  for (const char* known : kProgrammingErrorIdentifiers)
    if (std::strcmp(identifier, known) == 0) return true;
  return false;
}

MatlabProblem::MatlabProblem(const mxArray* p) {
  // Without p.maxFunEvals a call has no budget.
  options.maxEvaluations = TALMIR::Options::kNoLimit;
  // p.c and p.ceq compute one constraint per call; neither is called without its count.
  problem.objective = [this](const double* x, int* errorFlag) { return evaluate(x, errorFlag); };
  problem.inequality = [this](int j, const double* x, int* errorFlag) {
    return evaluateConstraint(j, false, x, errorFlag);
  };
  problem.equality = [this](int j, const double* x, int* errorFlag) {
    return evaluateConstraint(j, true, x, errorFlag);
  };
  valid_ = readProblem(p);
  // p.constraintsAtOnce: the form all at once, one call of p.c (p.ceq) per point.
  if (valid_ && constraintsAtOnce) {
    problem.inequality = nullptr;
    problem.equality = nullptr;
    problem.inequalities = [this](const double* x, double* values, int* errorFlags) {
      callAllAtOnce(constraintCallHandle_, &constraintOutputs, &constraintOutputsSettled, x,
                    problem.inequalityCount, values, errorFlags, "the constraint function p.c",
                    true);
    };
    problem.equalities = [this](const double* x, double* values, int* errorFlags) {
      callAllAtOnce(equalityCallHandle_, &equalityOutputs, &equalityOutputsSettled, x,
                    problem.equalityCount, values, errorFlags, "the equality function p.ceq",
                    problem.inequalityCount == 0);
    };
  }
  if (valid_ && vectorized)
    problem.objectiveBatch = [this](const double* points, int k, double* values, int* flags) {
      return evaluateVectorized(points, k, values, flags);
    };
}

bool MatlabProblem::readProblem(const mxArray* p) {
  if (!TALMIR::isScalarStruct(p)) {
    hostPrint("TALMIR ERROR: 'parameter' must be a 1-by-1 structure.\n");
    return false;
  }
  warnAboutUnknownFields(p);

  const mxArray* field = mxGetField(p, 0, "xstart");
  if (field == nullptr) {
    hostPrint("TALMIR ERROR: No 'parameter.xstart'.\n");
    return false;
  }
  if (!TALMIR::isRealDoubleArray(field)) {
    printFieldError("xstart", kFiniteArray);
    return false;
  }
  // The size is checked before the values are read or anything is allocated.
  if (TALMIR::elementCount(field) == 0) {
    printFieldError("xstart", "a non-empty array: the starting point");
    return false;
  }
  if (TALMIR::elementCount(field) > static_cast<size_t>(TALMIR::kMaxDimension)) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: 'parameter.xstart' has %zu elements: at most %d variables are "
                  "supported (the model of n variables needs about 8((n+1)(n+2)/2)^2 bytes, "
                  "limit %d MB).\n",
                  TALMIR::elementCount(field), TALMIR::kMaxDimension,
                  static_cast<int>(TALMIR::kModelMemoryLimit >> 20));
    hostPrint(text);
    return false;
  }
  if (!TALMIR::isAllFinite(field)) {
    printFieldError("xstart", kFiniteArray);
    return false;
  }
  // n = rows x columns; a matrix is read in column-major order.
  int n = static_cast<int>(TALMIR::elementCount(field));
  n_ = n;
  problem.x0.assign(mxGetPr(field), mxGetPr(field) + n);
  problem.lower.assign(static_cast<size_t>(n), -INF);
  problem.upper.assign(static_cast<size_t>(n), INF);

  field = mxGetField(p, 0, "f");
  if (field == nullptr) {
    hostPrint("TALMIR ERROR: no 'parameter.f'.\n");
    return false;
  }
  if (!readUserFunction(field, "f", &objectiveName, &objectiveHandle, &objectiveOutputs,
                        &objectiveOutputsSettled))
    return false;

  const char* boundNames[2] = {"bl", "bu"};
  std::vector<double>* bounds[2] = {&problem.lower, &problem.upper};
  for (int k = 0; k < 2; k++) {
    field = mxGetField(p, 0, boundNames[k]);
    if (field == nullptr) continue;
    if (!TALMIR::isRealDoubleArray(field) || !TALMIR::hasNoNaN(field)) {
      printFieldError(boundNames[k], kBoundArray);
      return false;
    }
    if (TALMIR::elementCount(field) != static_cast<size_t>(n)) {
      char text[128];
      std::snprintf(text, sizeof text, "TALMIR ERROR: wrong dimention for 'parameter.%s'.\n",
                    boundNames[k]);
      hostPrint(text);
      return false;
    }
    copyBounds(field, *bounds[k]);
  }
  // Bounds that leave no point (a bound of the problem is never given up to start anywhere).
  const std::vector<double>& bl = problem.lower;
  const std::vector<double>& bu = problem.upper;
  for (int i = 0; i < n; i++) {
    if (!(bl[i] > bu[i])) continue;
    char text[256];
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: 'parameter.bl(%d)' (%.15g) is above 'parameter.bu(%d)' (%.15g): "
                  "no point satisfies the bounds.\n",
                  i + 1, bl[i], i + 1, bu[i]);
    hostPrint(text);
    return false;
  }

  field = mxGetField(p, 0, "a");
  if (field != nullptr) {
    if (!isFiniteArray(field) || mxGetNumberOfDimensions(field) != 2) {
      printFieldError("a", kFiniteMatrix);
      return false;
    }
    if (mxGetN(field) != static_cast<size_t>(n)) {
      hostPrint("TALMIR ERROR: wrong number of Columns for 'parameter.a'.\n");
      return false;
    }
    const mxArray* rightHandSides = mxGetField(p, 0, "b");
    if (rightHandSides == nullptr) {
      hostPrint("TALMIR ERROR: no 'parameter.b'.\n");
      return false;
    }
    if (!isFiniteArray(rightHandSides)) {
      printFieldError("b", kFiniteArray);
      return false;
    }
    // Each linear constraint has a multiplier: 2n + m must fit in an int.
    if (mxGetM(field) > static_cast<size_t>(INT_MAX - 2 * n)) {
      printFieldError("a", "a matrix of at most 2^31 - 1 - 2n lines");
      return false;
    }
    int m = static_cast<int>(mxGetM(field));
    if (TALMIR::elementCount(rightHandSides) != static_cast<size_t>(m)) {
      hostPrint(
          "TALMIR ERROR: number of lines in 'parameter.a' and size of 'parameter.b' do not "
          "agree.\n");
      return false;
    }
    // p.a x >= p.b is the system's own convention A x >= b: copied unchanged.
    const double* values = mxGetPr(field);
    problem.linearRows.resize(static_cast<size_t>(m) * n);
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++)
        problem.linearRows[static_cast<size_t>(i) * n + j] = values[static_cast<size_t>(j) * m + i];
    problem.b.assign(mxGetPr(rightHandSides), mxGetPr(rightHandSides) + m);
  }

  // p.nNLConstraints inequalities c_j(x) >= 0 through p.c, then p.nNLEqualities equalities
  // h_j(x) = 0 through p.ceq: a quadratic model of each must fit in memory, and each has a
  // multiplier.
  // A function given without its count would be ignored: the count is not guessed (it would
  // take a call of the function per J to find), it is asked for.
  const char* countFields[2] = {"nNLConstraints", "nNLEqualities"};
  const char* functionFields[2] = {"c", "ceq"};
  for (int k = 0; k < 2; k++) {
    if (mxGetField(p, 0, functionFields[k]) == nullptr ||
        mxGetField(p, 0, countFields[k]) != nullptr)
      continue;
    char text[256];
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: 'parameter.%s' is given without 'parameter.%s': set "
                  "'parameter.%s' to the number of %s it computes.\n",
                  functionFields[k], countFields[k], countFields[k],
                  k == 0 ? "constraints" : "equalities");
    hostPrint(text);
    return false;
  }
  if (!readConstraintCount(p, "nNLConstraints", n, 0, &problem.inequalityCount)) return false;
  if (problem.inequalityCount != 0 &&
      !readConstraintFunction(p, "c", &constraintName, &constraintHandle, &constraintOutputs,
                              &constraintOutputsSettled))
    return false;
  if (!readConstraintCount(p, "nNLEqualities", n, problem.inequalityCount, &problem.equalityCount))
    return false;
  if (problem.equalityCount != 0 &&
      !readConstraintFunction(p, "ceq", &equalityName, &equalityHandle, &equalityOutputs,
                              &equalityOutputsSettled))
    return false;

  options.scaling = TALMIR::Scaling::automatic;
  field = mxGetField(p, 0, "scalingFactor");
  if (field != nullptr) {
    if (!isFiniteArray(field)) {
      printFieldError("scalingFactor", kFactorArray);
      return false;
    }
    size_t k = TALMIR::elementCount(field);
    if (k != static_cast<size_t>(n) && k != 0) {
      hostPrint("TALMIR ERROR: wrong dimension for 'parameter.scalingFactor'.\n");
      return false;
    }
    if (k == 0) {
      options.scaling = TALMIR::Scaling::none;
    } else {
      // x = s y: a zero factor divides by zero, a negative one turns the bounds around.
      const double* values = mxGetPr(field);
      for (size_t i = 0; i < k; i++)
        if (!(values[i] > 0)) {
          printFieldError("scalingFactor", kFactorArray);
          return false;
        }
      options.scaling = TALMIR::Scaling::factors;
      options.scalingFactors.assign(values, values + n);
    }
  }

  field = mxGetField(p, 0, "maxFunEvals");
  if (field != nullptr) {
    // Inf is the explicit "no limit".
    bool unlimited = mxIsDouble(field) && !mxIsComplex(field) && !mxIsSparse(field) &&
                     mxGetNumberOfElements(field) == 1 && std::isinf(*mxGetPr(field)) &&
                     *mxGetPr(field) > 0;
    double count = 0;
    if (unlimited) {
      options.maxEvaluations = TALMIR::Options::kNoLimit;
    } else if (mxGetNumberOfElements(field) != 1 || !TALMIR::readFiniteNumber(field, &count) ||
               count < 1 || count >= kIntLimit || count != std::floor(count)) {
      printFieldError("maxFunEvals", kEvaluationCount);
      return false;
    } else {
      options.maxEvaluations = static_cast<int>(count);
    }
  }

  // p.batchSize: the most points of one round (Options::batchSize).
  field = mxGetField(p, 0, "batchSize");
  if (field != nullptr) {
    double count = 0;
    if (mxGetNumberOfElements(field) != 1 || !TALMIR::readFiniteNumber(field, &count) ||
        count < 1 || count >= kIntLimit || count != std::floor(count)) {
      printFieldError("batchSize", kBatchSize);
      return false;
    }
    options.batchSize = static_cast<int>(count);
  }

  // p.initialPoints: the set the run starts from, 'full', 'n+1' or '2n+1'. Without the
  // field, the one chosen for the kind of problem (defaultInitialPoints), once every field
  // that decides the kind has been read.
  field = mxGetField(p, 0, "initialPoints");
  if (field != nullptr) {
    char* text = TALMIR::isCharacterRow(field) ? mxArrayToString(field) : nullptr;
    bool known = text != nullptr;
    if (known && std::strcmp(text, "full") == 0) {
      options.initialPoints = TALMIR::InitialPoints::full;
    } else if (known && std::strcmp(text, "n+1") == 0) {
      options.initialPoints = TALMIR::InitialPoints::simplex;
    } else if (known && std::strcmp(text, "2n+1") == 0) {
      options.initialPoints = TALMIR::InitialPoints::twoSided;
    } else {
      known = false;
    }
    if (text != nullptr) mxFree(text);
    if (!known) {
      printFieldError("initialPoints", "'full', 'n+1' or '2n+1'");
      return false;
    }
  }

  field = mxGetField(p, 0, "outputFcn");
  if (field != nullptr) {
    int ignoredOutputs = 1;
    bool ignoredSettled = true;
    if (!readUserFunction(field, "outputFcn", &outputFunctionName, &outputFunctionHandle,
                          &ignoredOutputs, &ignoredSettled))
      return false;
  }

  field = mxGetField(p, 0, "programmingErrors");
  if (field != nullptr) {
    char* text = TALMIR::isCharacterRow(field) ? mxArrayToString(field) : nullptr;
    const bool stop = text != nullptr && std::strcmp(text, "stop") == 0;
    const bool fail = text != nullptr && std::strcmp(text, "fail") == 0;
    if (text != nullptr) mxFree(text);
    if (!stop && !fail) {
      printFieldError("programmingErrors", "'stop' or 'fail'");
      return false;
    }
    stopOnProgrammingErrors = stop;
  }

  field = mxGetField(p, 0, "vectorized");
  if (field != nullptr) {
    double on = 0;
    if (mxGetNumberOfElements(field) == 1 && mxIsLogical(field)) {
      on = mxGetLogicals(field)[0] ? 1 : 0;
    } else if (mxGetNumberOfElements(field) != 1 || !TALMIR::readFiniteNumber(field, &on)) {
      printFieldError("vectorized", kSwitch);
      return false;
    }
    vectorized = on != 0;
  }

  if (!readSwitch(p, "exactConstraints", &options.exactConstraints)) return false;
  if (!readSwitch(p, "honourLinear", &options.honourLinear)) return false;
  if (!readSwitch(p, "constraintsAtOnce", &constraintsAtOnce)) return false;
  if (!chooseDesignForBudget()) return false;
  if (options.exactConstraints && problem.equalityCount > 0)
    hostPrint(
        "TALMIR: 'parameter.exactConstraints' has no step that keeps equalities: with "
        "'parameter.nNLEqualities' the steps work on the models of every constraint.\n");

  field = mxGetField(p, 0, "initialTrace");
  if (field != nullptr && !readInitialTrace(field, n)) return false;

  indexArray = TALMIR::createDoubleMatrix(1, 1);
  gradFlagArray = TALMIR::createDoubleMatrix(1, 1);
  return prepareCalls();
}

bool MatlabProblem::chooseDesignForBudget() {
  TALMIR::FirstDesign chosen;
  try {
    chosen = TALMIR::firstDesign(problem, options);
  } catch (const std::invalid_argument& error) {
    // Every field has been checked by now: a refusal here would be a field the reading let
    // through, said as the core says it.
    char text[400];
    std::snprintf(text, sizeof text, "TALMIR ERROR: %s\n", error.what());
    hostPrint(text);
    return false;
  }
  const int budget = options.maxEvaluations;
  char text[400];
  if (chosen.gaveWay) {
    std::snprintf(text, sizeof text,
                  "TALMIR: p.maxFunEvals=%d would leave few steps after the %lld points of the "
                  "full design: the run starts from %lld points (p.initialPoints '%s'); set "
                  "p.initialPoints = 'full' for the full design.\n",
                  budget, chosen.fullDesignPoints, chosen.points, chosen.name);
    hostPrint(text);
  }
  if (chosen.spendsBudget) {
    std::snprintf(text, sizeof text,
                  "TALMIR: p.maxFunEvals=%d: the %lld points of the first design "
                  "(p.initialPoints '%s') spend the budget before the first step.\n",
                  budget, chosen.points, chosen.name);
    hostPrint(text);
  }
  return true;
}

bool MatlabProblem::prepareCalls() {
  const char* names[kCalledFunctions] = {objectiveName, constraintName, equalityName};
  const mxArray* handles[kCalledFunctions] = {objectiveHandle, constraintHandle, equalityHandle};
  const mxArray** callHandles[kCalledFunctions] = {&objectiveCallHandle_, &constraintCallHandle_,
                                                   &equalityCallHandle_};
  const char* fields[kCalledFunctions] = {"f", "c", "ceq"};
  for (int k = 0; k < kCalledFunctions; k++) {
    *callHandles[k] = handles[k];
    if (names[k] == nullptr) continue;
    HostArray text(mxCreateString(names[k]));
    mxArray* input = text.get();
    if (TALMIR::callHost(1, &callNameHandles_[k], 1, &input, "str2func") != 0 ||
        callNameHandles_[k] == nullptr) {
      printFieldError(fields[k], kFunction);
      return false;
    }
    *callHandles[k] = callNameHandles_[k];
  }
  for (int k = 0; k < 2; k++) errorHandlers_[k] = TALMIR::newErrorHandler(k + 1);
  return true;
}

bool MatlabProblem::readInitialTrace(const mxArray* trace, int n) {
  if (!TALMIR::isRealDoubleArray(trace) || mxGetNumberOfDimensions(trace) != 2) {
    printFieldError("initialTrace", kTraceMatrix);
    return false;
  }
  if (mxIsEmpty(trace)) return true;
  const size_t lines = mxGetM(trace);
  const size_t columns = mxGetN(trace);
  char text[256];
  if (columns != static_cast<size_t>(n) + 2) {
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: 'parameter.initialTrace' has %zu columns, but a trace of this "
                  "problem (n = %d) has n+2 = %d: the point, the value, the error flag.\n",
                  columns, n, n + 2);
    hostPrint(text);
    return false;
  }
  if (lines > static_cast<size_t>(INT_MAX)) {
    printFieldError("initialTrace", kTraceMatrix);
    return false;
  }
  // Column-major: element (i, j) at j * lines + i.
  const double* values = mxGetPr(trace);
  auto at = [&](size_t i, size_t j) { return values[j * lines + i]; };
  for (size_t i = 0; i < lines; i++) {
    const char* fault = nullptr;
    for (int j = 0; j < n && fault == nullptr; j++)
      if (!std::isfinite(at(i, j))) fault = "a coordinate that is NaN or infinite";
    const double flag = at(i, n + 1);
    if (fault == nullptr &&
        !(std::isfinite(flag) && flag == std::trunc(flag) && std::fabs(flag) < kIntLimit))
      fault = "an error flag that is not a whole number";
    // A line of flag 0 is a successful evaluation that the run may take instead of calling
    // p.f: its value must be one that p.f could have returned.
    if (fault == nullptr && flag == 0 && !std::isfinite(at(i, n)))
      fault = "a successful evaluation (error flag 0) whose value is not finite";
    if (fault != nullptr) {
      std::snprintf(text, sizeof text,
                    "TALMIR ERROR: line %zu of 'parameter.initialTrace' has %s.\n", i + 1, fault);
      hostPrint(text);
      return false;
    }
  }
  const size_t width = static_cast<size_t>(n) + 2;
  options.initialTrace.resize(lines * width);
  for (size_t i = 0; i < lines; i++)
    for (size_t j = 0; j < width; j++) options.initialTrace[i * width + j] = at(i, j);
  for (size_t i = 0; i < lines; i++)
    if (at(i, n + 1) != 0) initialTraceFailures++;
  return true;
}

bool MatlabProblem::readConstraintCount(const mxArray* p, const char* fieldName, int n, int counted,
                                        int* count) {
  *count = 0;
  const mxArray* field = mxGetField(p, 0, fieldName);
  if (field == nullptr) return true;
  double value = 0;
  if (mxGetNumberOfElements(field) != 1 || !TALMIR::readFiniteNumber(field, &value) || value < 0 ||
      value >= kIntLimit || value != std::floor(value)) {
    printFieldError(fieldName, kConstraintCount);
    return false;
  }
  const std::int64_t limit =
      TALMIR::maxNLConstraints(n, static_cast<int>(problem.b.size())) - counted;
  if (value > static_cast<double>(limit)) {
    char text[360];
    char beside[64] = "";
    if (counted > 0) std::snprintf(beside, sizeof beside, " beside %d inequalities", counted);
    std::snprintf(text, sizeof text,
                  "TALMIR ERROR: 'parameter.%s' is %.17g: at most %lld non-linear %s are "
                  "supported%s for %d variables (a quadratic model of each must fit in %d "
                  "MB).\n",
                  fieldName, value, static_cast<long long>(limit),
                  counted > 0 ? "equalities" : "constraints", beside, n,
                  static_cast<int>(TALMIR::kModelMemoryLimit >> 20));
    hostPrint(text);
    return false;
  }
  *count = static_cast<int>(value);
  return true;
}

bool MatlabProblem::readConstraintFunction(const mxArray* p, const char* fieldName,
                                           char** functionName, const mxArray** handle,
                                           int* outputsAsked, bool* outputsSettled) {
  const mxArray* field = mxGetField(p, 0, fieldName);
  if (field == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "TALMIR ERROR: no 'parameter.%s'.\n", fieldName);
    hostPrint(text);
    return false;
  }
  return readUserFunction(field, fieldName, functionName, handle, outputsAsked, outputsSettled);
}

bool MatlabProblem::readUserFunction(const mxArray* value, const char* field, char** functionName,
                                     const mxArray** handle, int* outputsAsked,
                                     bool* outputsSettled) {
  if (TALMIR::isCharacterRow(value)) {
    if (!TALMIR::namesFunction(value)) {
      char* text = mxArrayToString(value);
      char message[320];
      std::snprintf(message, sizeof message,
                    "TALMIR ERROR: 'parameter.%s' is '%.200s', which names no function on the "
                    "path.\n",
                    field, text != nullptr ? text : "");
      if (text != nullptr) mxFree(text);
      hostPrint(message);
      return false;
    }
    *functionName = mxArrayToString(value);
  } else if (TALMIR::isFunctionHandle(value)) {
    *handle = value;
  } else {
    printFieldError(field, kFunction);
    return false;
  }
  // Asking a function for more outputs than it declares is an error of the host, so the
  // optional error output is asked for only from functions that declare one (or varargout).
  // An anonymous function hands the number of outputs asked on to its body: a body that
  // has one output (a user's one-output function) would then raise an error, and one that
  // has more (max, sort) would return an index as the error output. It is asked for its
  // value only. A function of varargout may give one output or two: the first calls tell.
  int declared = TALMIR::declaredOutputCount(value);
  if (*handle != nullptr && TALMIR::isAnonymousFunction(value)) declared = 1;
  *outputsAsked = (declared == -1 || declared >= 2) ? 2 : 1;
  *outputsSettled = declared != -1;
  return true;
}

MatlabProblem::~MatlabProblem() {
  if (constraintName != nullptr) mxFree(constraintName);
  if (equalityName != nullptr) mxFree(equalityName);
  if (outputFunctionName != nullptr) mxFree(outputFunctionName);
  if (objectiveName != nullptr) mxFree(objectiveName);
  if (indexArray != nullptr) mxDestroyArray(indexArray);
  for (mxArray* array : callNameHandles_)
    if (array != nullptr) mxDestroyArray(array);
  for (mxArray* array : errorHandlers_)
    if (array != nullptr) mxDestroyArray(array);
  if (gradFlagArray != nullptr) mxDestroyArray(gradFlagArray);
}

// A new array per call: a user's function may keep the point it was given (in a global, a
// persistent, a closure), and a host that hands the array itself on without copying it
// would otherwise see the kept copy change with the next call.
mxArray* MatlabProblem::newPointArray(const double* x) {
  mxArray* array = TALMIR::createDoubleMatrix(n_, 1);
  std::memcpy(mxGetPr(array), x, sizeof(double) * static_cast<size_t>(n_));
  return array;
}

void MatlabProblem::noteFailure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(lastFailure_, sizeof lastFailure_, format, arguments);
  va_end(arguments);
  std::snprintf(lastRunFailure_, sizeof lastRunFailure_, "%s", lastFailure_);
}

TALMIR::CallOutcome MatlabProblem::callWithOutputs(const mxArray* handle, int* outputsAsked,
                                                   bool* outputsSettled, int nInputs,
                                                   mxArray* inputs[], mxArray* outputs[2],
                                                   TALMIR::RaisedError* error, const char* label) {
  // At most: three inputs of the constraint function and opt.
  mxArray* arguments[4];
  int count = 0;
  for (int i = 0; i < nInputs && count < 3; i++) arguments[count++] = inputs[i];
  if (opt != nullptr) arguments[count++] = const_cast<mxArray*>(opt);
  auto call = [&](int nOutputs) {
    return TALMIR::callReportingError(nOutputs, outputs, handle, count, arguments,
                                      errorHandlers_[nOutputs > 1 ? 1 : 0], error);
  };
  TALMIR::CallOutcome outcome = call(*outputsAsked);
  if (!*outputsSettled && *outputsAsked == 2) {
    if (outcome == TALMIR::CallOutcome::succeeded) {
      *outputsSettled = true;
    } else if (failedForFewerOutputs(outcome, *error)) {
      // The same call again, for its one output (the second call of the function at this
      // point, once in a run).
      outcome = call(1);
      if (outcome == TALMIR::CallOutcome::succeeded) {
        *outputsAsked = 1;
        *outputsSettled = true;
      }
    }
  }
  if (outcome == TALMIR::CallOutcome::raised && stopOnProgrammingErrors &&
      isProgrammingErrorIdentifier(error->identifier))
    throw UserProgrammingError(error->identifier, label, error->message);
  return outcome;
}

double MatlabProblem::callUserFunction(const mxArray* handle, int* outputsAsked,
                                       bool* outputsSettled, int nInputs, mxArray* inputs[],
                                       int* errorFlag, const char* label, bool startsAPoint) {
  if (startsAPoint) lastFailure_[0] = '\0';
  if (handle == nullptr) {
    *errorFlag = 1;
    return kNoValue;
  }

  mxArray* outputs[2] = {nullptr, nullptr};
  double value = kNoValue;
  TALMIR::RaisedError error;
  const TALMIR::CallOutcome outcome = callWithOutputs(handle, outputsAsked, outputsSettled, nInputs,
                                                      inputs, outputs, &error, label);
  if (outcome == TALMIR::CallOutcome::raised) {
    *errorFlag = 1;
    noteFailure("%s raised an error: %s", label,
                error.message[0] != '\0' ? error.message : "(no message)");
    return value;
  }
  if (outcome == TALMIR::CallOutcome::hostFailed) {
    *errorFlag = 1;
    noteFailure(
        "%s could not be called: the host's call failed without an error of the function "
        "(did it set fewer outputs than it was asked for?)",
        label);
    return value;
  }
  HostArray first(outputs[0]);
  HostArray second(*outputsAsked > 1 ? outputs[1] : nullptr);
  bool valid = readReturnedValue(first.get(), &value);
  *errorFlag = readErrorFlag(second.get());
  if (*errorFlag != 0) {
    noteFailure("%s returned the error flag %d", label, *errorFlag);
  } else if (!valid) {
    *errorFlag = 1;
    char what[120];
    describeReturnedValue(first.get(), value, what, sizeof what);
    noteFailure("%s returned %s instead of a real, finite numeric scalar", label, what);
  }
  return value;
}

double MatlabProblem::evaluate(const double* x, int* errorFlag) {
  HostArray point(newPointArray(x));
  mxArray* inputs[1] = {point.get()};
  int flag = 0;
  double value = callUserFunction(objectiveCallHandle_, &objectiveOutputs, &objectiveOutputsSettled,
                                  1, inputs, &flag, "the objective function p.f", true);
  if (errorFlag != nullptr) *errorFlag = flag;
  return value;
}

bool MatlabProblem::evaluateVectorized(const double* points, int k, double* values,
                                       int* errorFlags) {
  // The points one after the other are the columns of the n-by-k matrix.
  HostArray matrix(TALMIR::createDoubleMatrix(n_, k));
  std::memcpy(mxGetPr(matrix.get()), points, sizeof(double) * static_cast<size_t>(n_) * k);

  mxArray* inputs[1] = {matrix.get()};
  mxArray* outputs[2] = {nullptr, nullptr};
  TALMIR::RaisedError error;
  if (callWithOutputs(objectiveCallHandle_, &objectiveOutputs, &objectiveOutputsSettled, 1, inputs,
                      outputs, &error,
                      "the objective function p.f") != TALMIR::CallOutcome::succeeded)
    return false;
  HostArray first(outputs[0]);
  HostArray second(objectiveOutputs > 1 ? outputs[1] : nullptr);

  const mxArray* f = first.get();
  if (f == nullptr || !TALMIR::isRealDoubleArray(f) ||
      mxGetNumberOfElements(f) != static_cast<size_t>(k))
    return false;
  const mxArray* flagArray = second.get();
  const bool hasFlags = flagArray != nullptr && !mxIsEmpty(flagArray);
  if (hasFlags &&
      (!(mxIsDouble(flagArray) || mxIsLogical(flagArray)) || mxIsComplex(flagArray) ||
       mxIsSparse(flagArray) || mxGetNumberOfElements(flagArray) != static_cast<size_t>(k)))
    return false;

  const double* f0 = mxGetPr(f);
  for (int j = 0; j < k; j++) {
    values[j] = f0[j];
    int flag = 0;
    if (hasFlags) {
      const double g = mxIsLogical(flagArray) ? static_cast<double>(mxGetLogicals(flagArray)[j])
                                              : mxGetPr(flagArray)[j];
      // As readErrorFlag for one point: a flag that is not a whole int is a failure.
      flag = !std::isfinite(g) || std::fabs(g) >= kIntLimit || g != std::trunc(g)
                 ? 1
                 : static_cast<int>(g);
    }
    // As for one point: a value that is not finite is a failed evaluation.
    if (flag == 0 && !std::isfinite(values[j])) flag = 1;
    errorFlags[j] = flag;
  }
  return true;
}

double MatlabProblem::evaluateConstraint(int j, bool equality, const double* x, int* errorFlag) {
  HostArray point(newPointArray(x));
  // Inequality j + 1 through p.c, or equality j + 1 through p.ceq.
  *mxGetPr(indexArray) = j + 1;
  *mxGetPr(gradFlagArray) = 0;
  mxArray* inputs[3] = {gradFlagArray, indexArray, point.get()};
  int flag = 0;
  char label[80];
  if (equality) {
    std::snprintf(label, sizeof label, "the equality function p.ceq (equality %d)", j + 1);
  } else {
    std::snprintf(label, sizeof label, "the constraint function p.c (constraint %d)", j + 1);
  }
  // The constraints of a point are measured in order, the inequalities first: the first of
  // them starts the point.
  const bool startsAPoint = j == 0 && (!equality || problem.inequalityCount == 0);
  double value =
      equality ? callUserFunction(equalityCallHandle_, &equalityOutputs, &equalityOutputsSettled, 3,
                                  inputs, &flag, label, startsAPoint)
               : callUserFunction(constraintCallHandle_, &constraintOutputs,
                                  &constraintOutputsSettled, 3, inputs, &flag, label, startsAPoint);
  if (errorFlag != nullptr) *errorFlag = flag;
  return value;
}

void MatlabProblem::callAllAtOnce(const mxArray* handle, int* outputsAsked, bool* outputsSettled,
                                  const double* x, int count, double* values, int* errorFlags,
                                  const char* label, bool startsAPoint) {
  if (startsAPoint) lastFailure_[0] = '\0';
  for (int j = 0; j < count; j++) {
    values[j] = kNoValue;
    errorFlags[j] = 1;
  }
  if (handle == nullptr) return;
  HostArray point(newPointArray(x));
  HostArray indices(TALMIR::createDoubleMatrix(count, 1));
  double* J = mxGetPr(indices.get());
  for (int j = 0; j < count; j++) J[j] = j + 1;
  *mxGetPr(gradFlagArray) = 0;
  mxArray* inputs[3] = {gradFlagArray, indices.get(), point.get()};
  mxArray* outputs[2] = {nullptr, nullptr};
  TALMIR::RaisedError error;
  const TALMIR::CallOutcome outcome =
      callWithOutputs(handle, outputsAsked, outputsSettled, 3, inputs, outputs, &error, label);
  if (outcome == TALMIR::CallOutcome::raised) {
    noteFailure("%s raised an error: %s", label,
                error.message[0] != '\0' ? error.message : "(no message)");
    return;
  }
  if (outcome == TALMIR::CallOutcome::hostFailed) {
    noteFailure(
        "%s could not be called: the host's call failed without an error of the function "
        "(did it set fewer outputs than it was asked for?)",
        label);
    return;
  }
  HostArray first(outputs[0]);
  HostArray second(*outputsAsked > 1 ? outputs[1] : nullptr);
  const mxArray* v = first.get();
  if (v == nullptr || !TALMIR::isRealDoubleArray(v) ||
      mxGetNumberOfElements(v) != static_cast<std::size_t>(count)) {
    char what[120];
    describeReturnedValue(v, kNoValue, what, sizeof what);
    noteFailure("%s returned %s instead of %d real values, one per constraint J", label, what,
                count);
    return;
  }
  // The error output: absent or empty, one flag for every value, or one flag per value.
  const mxArray* g = second.get();
  const std::size_t flagCount = g == nullptr ? 0 : mxGetNumberOfElements(g);
  const bool oneFlag = flagCount == 1;
  const bool flagEach = flagCount == static_cast<std::size_t>(count) &&
                        (mxIsDouble(g) || mxIsLogical(g)) && !mxIsComplex(g) && !mxIsSparse(g);
  const int commonFlag = oneFlag ? readErrorFlag(g) : 0;
  if (flagCount > 0 && !oneFlag && !flagEach) {
    noteFailure("%s returned an error output of %zu elements for %d constraints", label, flagCount,
                count);
    return;
  }
  const double* c = mxGetPr(v);
  int firstFailed = -1;
  for (int j = 0; j < count; j++) {
    int flag = commonFlag;
    if (flagEach) {
      const double e = mxIsLogical(g) ? static_cast<double>(mxGetLogicals(g)[j]) : mxGetPr(g)[j];
      // As readErrorFlag: a flag that is not a whole int is a failure.
      flag = !std::isfinite(e) || std::fabs(e) >= kIntLimit || e != std::trunc(e)
                 ? 1
                 : static_cast<int>(e);
    }
    values[j] = c[j];
    if (flag == 0 && !std::isfinite(c[j])) flag = 1;
    errorFlags[j] = flag;
    if (flag != 0 && firstFailed < 0) firstFailed = j;
  }
  if (firstFailed >= 0)
    noteFailure("%s failed for J = %d (error flag %d, value %g)", label, firstFailed + 1,
                errorFlags[firstFailed], values[firstFailed]);
}

#include "gateway/host.h"

#include <cmath>

namespace TALMIR {

namespace {
bool hostMuted = false;
}  // namespace

void hostPrint(const char* text) {
  if (!hostMuted) mexPrintf("%s", text);
}

void setHostMuted(bool muted) { hostMuted = muted; }

mxArray* HostArray::release() {
  mxArray* array = array_;
  array_ = nullptr;
  return array;
}

void HostArray::reset(mxArray* array) {
  if (array_ != nullptr) mxDestroyArray(array_);
  array_ = array;
}

mxArray* createDoubleMatrix(int rows, int columns) {
  return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns), mxREAL);
}

int callHost(int nOutputs, mxArray* outputs[], int nInputs, mxArray* inputs[], const char* name) {
  for (int i = 0; i < nOutputs; i++) outputs[i] = nullptr;
  mxArray* error = mexCallMATLABWithTrap(nOutputs, outputs, nInputs, inputs, name);
  if (error == nullptr) return 0;
  mxDestroyArray(error);
  for (int i = 0; i < nOutputs; i++) {
    if (outputs[i] != nullptr) mxDestroyArray(outputs[i]);
    outputs[i] = nullptr;
  }
  return 1;
}

int declaredOutputCount(const mxArray* nameOrHandle) {
  mxArray* input = const_cast<mxArray*>(nameOrHandle);
  mxArray* output = nullptr;
  if (callHost(1, &output, 1, &input, "nargout") != 0) return kUnknownOutputCount;
  HostArray owner(output);
  double count = 0;
  if (!readFiniteNumber(output, &count)) return kUnknownOutputCount;
  if (count < 0) return -1;
  // More than two outputs are never asked for; the cap keeps the conversion in range.
  return count > 2 ? 2 : static_cast<int>(count);
}

bool isAnonymousFunction(const mxArray* handle) {
  mxArray* input = const_cast<mxArray*>(handle);
  mxArray* output = nullptr;
  if (callHost(1, &output, 1, &input, "func2str") != 0) return false;
  HostArray owner(output);
  if (!isCharacterRow(output)) return false;
  char* text = mxArrayToString(output);
  bool anonymous = text != nullptr && text[0] == '@';
  if (text != nullptr) mxFree(text);
  return anonymous;
}

bool isRealDoubleArray(const mxArray* array) {
  return array != nullptr && mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

bool isCharacterRow(const mxArray* array) {
  return array != nullptr && mxIsChar(array) && mxGetNumberOfDimensions(array) == 2 &&
         mxGetM(array) == 1 && mxGetN(array) >= 1;
}

bool isFunctionHandle(const mxArray* array) {
  // mxIsClass is the portable test: MATLAB documents no mxIsFunctionHandle.
  return array != nullptr && mxIsClass(array, "function_handle");
}

bool isScalarStruct(const mxArray* array) {
  return array != nullptr && mxIsStruct(array) && mxGetNumberOfElements(array) == 1;
}

size_t elementCount(const mxArray* array) { return mxGetNumberOfElements(array); }

bool hasNoNaN(const mxArray* array) {
  const double* values = mxGetPr(array);
  size_t count = mxGetNumberOfElements(array);
  for (size_t i = 0; i < count; i++)
    if (std::isnan(values[i])) return false;
  return true;
}

bool isAllFinite(const mxArray* array) {
  const double* values = mxGetPr(array);
  size_t count = mxGetNumberOfElements(array);
  for (size_t i = 0; i < count; i++)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool readFiniteNumber(const mxArray* array, double* value) {
  if (array == nullptr || !mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
      mxIsEmpty(array))
    return false;
  // mxGetScalar converts every numeric class to double; it is safe on a non-empty array.
  double v = mxGetScalar(array);
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace TALMIR

// Calls the C library's function NAME (one of those tests/libm_abort.cpp
// replaces) and prints the result: under that library loaded ahead, it must
// not get as far as printing.
//   libm_probe NAME
#include <math.h>

#include <cstdio>
#include <cstring>

// Exit status 0 means the named function returned and its result was printed; 2 means a wrong
// argument count or an unknown name. An abort ends the process by signal instead, so a caller can
// tell a replaced function from a mistyped name.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: libm_probe NAME\n");
    return 2;
  }
  // Both values are exact in float and double, and 0.75 is positive, so the logarithms stay
  // finite.
  volatile float xf = 0.75f, yf = 1.5f;  // read at run time: no call folded away
  volatile double xd = 0.75, yd = 1.5;
  const struct {
    const char* name;
    // One pointer type serves both precisions: each entry uses the arguments of its own type and
    // ignores the rest. The float entries spell out the double return type because a lambda
    // returning float would not convert to this pointer.
    double (*call)(float, float, double, double);
  } fns[] = {
      {"expf", [](float x, float, double, double) -> double { return expf(x); }},
      {"logf", [](float x, float, double, double) -> double { return logf(x); }},
      {"log10f", [](float x, float, double, double) -> double { return log10f(x); }},
      {"powf", [](float x, float y, double, double) -> double { return powf(x, y); }},
      {"exp2f", [](float x, float, double, double) -> double { return exp2f(x); }},
      {"exp10f", [](float x, float, double, double) -> double { return exp10f(x); }},
      {"expm1f", [](float x, float, double, double) -> double { return expm1f(x); }},
      {"log1pf", [](float x, float, double, double) -> double { return log1pf(x); }},
      {"log2f", [](float x, float, double, double) -> double { return log2f(x); }},
      {"exp", [](float, float, double x, double) { return exp(x); }},
      {"log", [](float, float, double x, double) { return log(x); }},
      {"log10", [](float, float, double x, double) { return log10(x); }},
      {"pow", [](float, float, double x, double y) { return pow(x, y); }},
      {"exp2", [](float, float, double x, double) { return exp2(x); }},
      {"exp10", [](float, float, double x, double) { return exp10(x); }},
      {"expm1", [](float, float, double x, double) { return expm1(x); }},
      {"log1p", [](float, float, double x, double) { return log1p(x); }},
      {"log2", [](float, float, double x, double) { return log2(x); }},
  };
  for (const auto& f : fns) {
    if (std::strcmp(argv[1], f.name) == 0) {
      // The call is evaluated before printf starts, so an abort inside it leaves no partial line.
      std::printf("%s = %.17g\n", f.name, f.call(xf, yf, xd, yd));
      return 0;
    }
  }
  std::fprintf(stderr, "libm_probe: no function %s\n", argv[1]);
  return 2;
}

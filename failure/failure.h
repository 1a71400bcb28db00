// Raising a failure. A failing operation never returns to its caller: it raises its error
// number and the location of the failing step, and the program's one failure path
// (ReportFatalError, then EndProgram) takes over. Nothing catches a Failure on the way up.
#pragma once

#include "failure/error_messages.h"
#include "failure/failure_location.h"

namespace velk {

// Deliberately not a std::exception, so that a handler for unexpected exceptions never takes
// one for the other.
struct Failure {
  ErrorNumber number;
  FailureLocation location;
};

[[noreturn]] inline void Raise(ErrorNumber number, FailureLocation location) {
  throw Failure{number, location};
}

}  // namespace velk

// Error reporting's handler of fatal run-time errors (rtbase/fatal.h): the
// report, its phases and its start-up and shut-down steps.
#pragma once

namespace druv::rtcore {

// Error reporting's start-up and shut-down steps (priority 205): the error
// stream is chosen from REQUEST_METHOD, and the phase moves on.
void error_reporting_initialise();
void error_reporting_finalise();

// For tests: back to the running phase with no report in progress.
void reset_error_reporting_for_testing();

}  // namespace druv::rtcore

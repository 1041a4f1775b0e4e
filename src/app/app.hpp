#pragma once

namespace vlm::app {

// The application's entry operation: builds the application, runs the event
// loop until it ends, and returns the process's exit status.
int run(int argc, char** argv);

} // namespace vlm::app

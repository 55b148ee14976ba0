// SIGINT and SIGTERM as a request to stop: while a StopSignals object lives, either signal
// only sets a flag that the run looks at between steps, so pictures in flight are finished
// or abandoned and temporary files removed before the process ends with 128 + signal.
#pragma once

class StopSignals {
 public:
  StopSignals();   // installs the handlers
  ~StopSignals();  // puts the previous handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal received since the handlers were installed, 0 for none.
  static int received();
};

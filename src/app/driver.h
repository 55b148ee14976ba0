// The whole control flow of kelvora: checks the call form, reads the entries, loads each
// image once per run of equal paths, writes every picture and prints every message on
// standard output, and its notes on standard error (run/run_notes.h), with the NIfTI
// library's own diagnostics off. Returns the process exit status. Memory exhaustion
// outside the image operations surfaces as std::bad_alloc, which main turns into its own
// message.
#pragma once

enum KelvoraExitStatus {
  kExitDone = 0,      // the entry walk reached its end and every picture was written
  kExitFailed = 255,  // usage, input, an image or a picture failed (-1 as a byte)
  kExitSignalBase = 128,  // plus the signal number, after SIGINT or SIGTERM stopped the run
};

int run_kelvora(int argc, char** argv);

// run_kelvora as the program runs it: memory exhaustion outside the image operations
// prints "Error: out of memory" and gives kExitFailed. For main and for callers that run
// the program in their own process.
int kelvora_main(int argc, char** argv);

// kelvora.run: the kelvora program's entry point, in this process. The same messages on
// standard output, notes on standard error, exit status and files as the program.
#pragma once

#include <pybind11/pybind11.h>

void define_run(pybind11::module_& module);

// Pictures for Python: kelvora.Picture (the eight-bit picture the program writes, held in
// memory, numpy-compatible without a copy, shown inline by Jupyter, saved as the program
// saves it), kelvora.render for one feature and kelvora.render_many for many on all
// cores. The pictures are composed by the library's own composition; failures are Python
// exceptions (python/py_errors.h).
#pragma once

#include <pybind11/pybind11.h>

void define_render(pybind11::module_& module);

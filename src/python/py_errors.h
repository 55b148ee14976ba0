// How the module reports a failure to Python: as an exception of the right kind carrying
// the program's own message text (without its "Error: " prefix). Each function sets the
// Python error and throws pybind11::error_already_set, which pybind11 hands back to the
// interpreter; nothing here returns.
#pragma once

#include <string>

// Registers kelvora.Error (a subclass of Exception) on the module `module`.
namespace pybind11 { class module_; }
void define_errors(pybind11::module_& module);

[[noreturn]] void raise_error(const std::string& message);              // kelvora.Error
[[noreturn]] void raise_not_found(const std::string& message, const std::string& path);
[[noreturn]] void raise_value_error(const std::string& message);
[[noreturn]] void raise_memory_error();                                 // "out of memory"

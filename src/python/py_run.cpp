#include "python/py_run.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.h"

namespace py = pybind11;

namespace {

// Whether Python's sys.stdout writes to file descriptor 1, where the program's messages go.
bool stdout_is_descriptor_one() {
  try {
    return py::module_::import("sys").attr("stdout").attr("fileno")().cast<int>() == STDOUT_FILENO;
  } catch (const py::error_already_set&) {
    return false;  // Jupyter's stream has no descriptor
  }
}

int run(const py::args& args) {
  std::vector<std::string> words{"kelvora"};
  for (const py::handle& arg : args) words.push_back(py::str(py::module_::import("os").attr("fsdecode")(arg)));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  if (stdout_is_descriptor_one()) {
    py::module_::import("sys").attr("stdout").attr("flush")();
    py::gil_scoped_release release;
    return kelvora_main(argc, argv.data());
  }
  // Where standard output is not descriptor 1 (a notebook), the messages are caught in a
  // file and handed to sys.stdout when the run is over.
  std::FILE* caught = std::tmpfile();
  const int saved = caught == nullptr ? -1 : dup(STDOUT_FILENO);
  int status = 0;
  {
    py::gil_scoped_release release;
    std::fflush(stdout);
    if (saved >= 0) dup2(fileno(caught), STDOUT_FILENO);
    status = kelvora_main(argc, argv.data());
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  }
  if (caught != nullptr) {
    std::string text;
    std::rewind(caught);
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, caught)) > 0;) text.append(chunk, n);
    std::fclose(caught);
    py::module_::import("sys").attr("stdout").attr("write")(py::bytes(text).attr("decode")("utf-8", "replace"));
  }
  return status;
}

}  // namespace

void define_run(py::module_& module) {
  module.def("run", &run,
             "run(*args) -> int\n\n"
             "Runs the kelvora program in this process with `args` as its command line, in any of its\n"
             "three forms: run(image, x, y, z, scale, code), run(image, feature_list, code) or\n"
             "run(command_file). The same messages on standard output, the same files and the same exit\n"
             "status as the program (0 done, 255 failed, 128 + the signal after Ctrl-C), on the threads\n"
             "KELVORA_THREADS gives. Arguments may be str, bytes or os.PathLike; numbers are written as\n"
             "str() writes them.");
}

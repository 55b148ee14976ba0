// The one limit on the names the tool forms: a picture's name, and an image path with its
// extension replaced for a retry, are formed in buffers of this many bytes, terminator
// included. A longer name is not formed: that picture or that load fails, nothing is cut.
#pragma once

#include <cstddef>

constexpr size_t kNameSize = 400;

// Writing a picture file so that its name only ever holds a whole picture: the picture is
// staged under a temporary name beside its final name and renamed onto it on commit, so
// a process killed at any moment leaves the old picture, the new one, or none. Staging and
// committing are apart so that pictures made on several threads can be committed in the
// order their entries come. Failures are reported by result; nothing is printed.
#pragma once

#include <string>

#include "image/atomic_file.h"
#include "kelvora/image.h"

struct PendingPicture {
  AtomicFile file;       // the staged picture, when it is written beside its name
  std::string name;      // the final name
  std::string in_place;  // the whole picture, when the name is a device or a link, which a
                         // rename would replace rather than write to
  bool staged = false;   // true once staged, until committed or abandoned
};

// Writes the binary picture of `picture` (Image::write_pnm with binary 1) for `file_name`.
// False, with nothing left behind, when the temporary file cannot be made or written.
bool stage_picture(const Image& picture, const char* file_name, PendingPicture* pending);

// Puts the staged picture onto its name (a name that is not a regular file is written
// through, as fopen "wb" would). False when that fails: the old file is kept (a device or
// link written through may hold part of it) and no temporary file is left.
bool commit_picture(PendingPicture* pending);

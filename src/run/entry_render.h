// One entry's picture, made apart from its printing and its placing: the picture is
// composed and staged under a temporary name, and what the run prints for it is kept as
// text, so pictures can be made on several threads while their messages are printed and
// their names filled in the order of the entries.
#pragma once

#include <string>

#include "image/picture_file.h"
#include "input/call_forms.h"
#include "vis/panels.h"
#include "kelvora/volume.h"
#include "volume/x_major.h"

struct RenderedEntry {
  PendingPicture picture;  // staged when made; committed in entry order
  std::string messages;    // printed before the picture is committed (its failure, if any)
  bool made = false;       // the picture is staged
  bool retry = false;      // memory ran out on a worker thread: make it again in order
};

// Composes the entry's picture with circles and stages it, with `columns` (an x-major copy
// of the volume, or null) serving its ZY cut. Prints nothing.
RenderedEntry render_entry(const Entry& entry, const Volume& volume, PanelBuffers* buffers,
                           const XMajorVolume* columns = nullptr);

// Prints the entry's messages and puts its picture onto its name, printing
// "Error: could not write feature image: NAME" when that fails. False when the entry's
// picture was not written.
bool commit_entry(const Entry& entry, RenderedEntry* rendered);

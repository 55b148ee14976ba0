// The x-major copy of a group's volume (volume/x_major.h): whether a group of features
// pays for it, and its making on several threads. The copy only speeds up the ZY cut; a
// picture is the same with it or without, so a copy that cannot be made (no memory, no
// thread) is simply not used. Nothing is printed and nothing thrown.
#pragma once

#include <cstddef>
#include <memory>

#include "kelvora/volume.h"
#include "volume/x_major.h"

// Whether `features` pictures of `volume` are worth an x-major copy. The copy reads the
// whole volume once and writes it again; a ZY cut without it reads one cache line per
// value, a 1/cols share of the volume's cache lines, and the other two cuts are read as
// floats instead of the copy's narrower type. Measured on ch2better (301 columns), one
// run and all cores alike: 40 features are drawn a little faster without the copy, 75
// about as fast, 150 a third faster with it; so it is made once the features number a
// quarter of the columns. Never for a volume without voxels (floats or bytes), of more
// than one channel, or of a single slice (no ZY cut).
bool x_major_copy_pays(const Volume& volume, size_t features);

// The copy of `volume`'s first frame, made on `threads` threads (the caller's among them).
// Null when it cannot be had.
std::shared_ptr<const XMajorVolume> make_x_major_copy(const Volume& volume, unsigned threads);

// The copy for `features` pictures of `volume`, made now when they pay for it, else null.
std::shared_ptr<const XMajorVolume> x_major_copy_for(const Volume& volume, size_t features,
                                                     unsigned threads);

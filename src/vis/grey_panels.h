// The combined picture of a feature composed straight into eight-bit grey, one range pass
// and one grey pass per slice, with the same bytes as the float canvas composition
// (compose_reference_picture in vis/panels.h) that it stands in for. That composition
// stretches each slice to 0..255 in floats, draws the circles as 255.0 and takes the whole
// canvas onto eight bits by its own range. Here the canvas range is known before any grey
// level is made: its minimum is 0 (the empty block) and its maximum M is 255 (a circle)
// or a stretched slice maximum above it that some pixel off the circle still holds. The
// rare pictures outside what this covers are declined, never approximated: no circle, a
// stretch that overflows, a slice maximum above 255 that the circle may have covered
// where that cannot be settled cheaply, a volume of several channels, or no memory.
#pragma once

#include "feature/picture_name.h"
#include "vis/panels.h"
#include "kelvora/volume.h"
#include "volume/x_major.h"

enum class GreyCompose {
  kComposed,  // buffers->grey holds the picture
  kDeclined,  // nothing promised: compose it the float way
};

// Composes the picture at `position` into buffers->grey. `columns`, when not null and of
// the volume's extents, serves the ZY cut; otherwise the cut is gathered from the volume.
// The volume must be usable (data, and positive extents and channels).
GreyCompose compose_grey_picture(const Volume& volume, const XMajorVolume* columns,
                                 const FeaturePosition& position, int overlay,
                                 PanelBuffers* buffers);

// Puts the rows x cols eight-bit slice `slice` onto `out` turned a quarter anticlockwise:
// slice pixel (r, c) lands on out[(cols - 1 - c) * stride + r], so that x runs upward.
void turn_bytes(const uint8_t* slice, int64_t rows, int64_t cols, uint8_t* out, int64_t stride);

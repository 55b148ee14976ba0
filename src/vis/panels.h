// The combined picture of a feature, composed in memory: the ZY and ZX slices side by side
// above the XY slice turned a quarter, each stretched on its own with the feature's circle,
// converted to eight-bit grey. Feature::write_feature_panels (feature/feature.h), defined in
// panels.cpp, composes it and writes it as a file. Failures are reported by result.
#pragma once

#include "feature/feature.h"
#include "image/image.h"
#include "volume/volume.h"

// Working images of one composition, reused from feature to feature when large enough.
struct PanelBuffers {
  Image canvas;  // float canvas, (rows + cols) wide and (depth + cols) high
  Image slice;   // the slice being cut
  Image grey;    // the finished eight-bit picture, width = stride
};

enum class ComposeResult {
  kComposed,      // buffers->grey holds the picture
  kFailed,        // no usable volume, a picture beyond 2^31 bytes, or no memory for the slices
  kNoGreyMemory,  // no memory for the eight-bit picture (output_float's own failure)
};

// Composes the picture of `feature` into buffers->grey, with the circles when `overlay`
// is nonzero. Prints nothing.
ComposeResult compose_feature_picture(const Volume& volume, const Feature& feature, int overlay,
                                      PanelBuffers* buffers);

// libkelvora: the pictures of local features in 3-D medical images. Reads feature lists
// and command files, loads NIfTI-1 / ANALYZE volumes, cuts and stretches the three
// orthogonal slices through a feature, draws circles, and writes binary PNM pictures.
// Every operation reports failure by its result and throws nothing of its own; only
// FeatureTable's growth may throw std::bad_alloc.
#pragma once

#include "kelvora/circle.h"
#include "kelvora/eight_bit.h"
#include "kelvora/feature.h"
#include "kelvora/image.h"
#include "kelvora/list_readers.h"
#include "kelvora/slice.h"
#include "kelvora/text_file.h"
#include "kelvora/version.h"
#include "kelvora/volume.h"

// How a feature's pictures are named: the integer position a picture is made with, and
// "<prefix>_x%3.3d_y%3.3d_z%3.3d<suffix>.pgm". kelvora writes under these names and the
// gallery looks for them, so both take them from here. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kelvora/feature.h"

// The integers a picture is made with: x, y and z truncated toward zero (they name the
// file and centre the circles) and the radius trunc(2 * scale). NaN gives 0 and values
// beyond the 32-bit range saturate.
struct FeaturePosition {
  int32_t xi;
  int32_t yi;
  int32_t zi;
  int32_t radius;
};

FeaturePosition feature_position(const Feature& feature);

// Formats "<prefix>_x%3.3d_y%3.3d_z%3.3d<suffix>.pgm" into `buffer` (`size` bytes).
// Returns the length of the full name; the name fits only when that is below `size`.
int format_feature_file_name(char* buffer, size_t size, const char* prefix,
                             const FeaturePosition& position, const char* suffix);

// The same name as a string, however long.
std::string feature_file_name(const std::string& prefix, const Feature& feature);

// "Error: could not write feature image: %s\n" with the full name, however long.
std::string unwritten_picture_message(const char* prefix, const FeaturePosition& position,
                                      const char* suffix);

// Prints unwritten_picture_message on standard output.
void report_unwritten_picture(const char* prefix, const FeaturePosition& position,
                              const char* suffix);

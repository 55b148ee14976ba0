// The golden picture, worked out by hand: the feature (2.7, 1.2, 1.9, scale 0.4) in the
// 4 x 3 x 2 volume whose voxel (x, y, z) holds 1 + x + 4y + 12z; ZY and ZX on top, XY
// turned below. The unit tests compose it in memory, the end-to-end tests get it from the
// binary for every image format.
#pragma once

#include <string>
#include <vector>

#include "kelvora/feature.h"

constexpr int kTinyCols = 4;   // x
constexpr int kTinyRows = 3;   // y
constexpr int kTinyDepth = 2;  // z

// Voxel k (x-fastest order) holds 1 + k.
inline std::vector<double> tiny_voxel_values() {
  std::vector<double> values;
  for (int k = 0; k < kTinyCols * kTinyRows * kTinyDepth; ++k) values.push_back(1 + k);
  return values;
}

inline Feature tiny_feature() {
  Feature f;
  f.x = 2.7f;
  f.y = 1.2f;
  f.z = 1.9f;
  f.scale = 0.4f;  // centre (2, 1, 1), radius 0
  return f;
}

const std::string kTinyPictureHeader = "P5\n7 6\n255\n";
const std::string kTinyPicture = kTinyPictureHeader + std::string({
    0, 51, 102, 0, 17, 34, 51,
    '\x99', '\xff', '\xff', '\xcc', '\xdd', '\xff', '\xff',
    69, '\xa2', '\xff', 0, 0, 0, 0,
    46, '\xff', '\xe7', 0, 0, 0, 0,
    23, 115, '\xd0', 0, 0, 0, 0,
    0, 92, '\xb9', 0, 0, 0, 0});
const char kTinyName[] = "_x002_y001_z001.pgm";

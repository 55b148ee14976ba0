// The whole flow of kelvora-coords: positions in millimetres in, a kelvora feature list
// (voxel x, y, z, scale) for one image out, or with --to-mm the reverse. The transform is
// position_transform of the image's header (volume/volume_geometry.h), the one rule for
// every millimetre figure; numbers are written as the shortest text that reads back as the
// same float. What it did goes to standard error, the list to OUTPUT or standard output.
#pragma once

enum CoordsExitStatus {
  kCoordsExitDone = 0,
  kCoordsExitFailed = 1,  // the image, the positions or the output could not be had
  kCoordsExitUsage = 2,   // the command line is not one kelvora-coords takes
};

int run_coords(int argc, const char* const* argv);

// What kelvora writes on standard output around its pictures, for tests that compare a
// run's console with what it must be.
#pragma once

#include <string>

inline constexpr char kWriting0[] = "Writing feature images (0)...\n";
inline constexpr char kWriting1[] = "Writing feature images (1)...\n";
inline constexpr char kDone[] = "\nDone.\n";

// The console line of an image that loads at the first attempt.
inline std::string loaded(const std::string& image) { return "Reading image: " + image + " .. done.\n"; }

// The console line of an image that no attempt loads, retried under ".hdr" and ".nii".
inline std::string unloadable(const std::string& image, const std::string& last_attempt) {
  return "Reading image: " + image + " .. .hdr .. .nii .. Error: could not read input image: " + last_attempt +
         "\n";
}

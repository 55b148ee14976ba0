#include "feature/picture_name.h"

#include <cstdio>

#include "feature/truncate.h"

FeaturePosition feature_position(const Feature& feature) {
  FeaturePosition p;
  p.xi = truncate_to_int(static_cast<double>(feature.x));
  p.yi = truncate_to_int(static_cast<double>(feature.y));
  p.zi = truncate_to_int(static_cast<double>(feature.z));
  p.radius = truncate_to_int(2.0 * static_cast<double>(feature.scale));
  return p;
}

int format_feature_file_name(char* buffer, size_t size, const char* prefix,
                             const FeaturePosition& position, const char* suffix) {
  return std::snprintf(buffer, size, "%s_x%3.3d_y%3.3d_z%3.3d%s.pgm", prefix, position.xi,
                       position.yi, position.zi, suffix);
}

std::string feature_file_name(const std::string& prefix, const Feature& feature) {
  const FeaturePosition position = feature_position(feature);
  const int length = format_feature_file_name(nullptr, 0, prefix.c_str(), position, "");
  std::string name(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
  format_feature_file_name(&name[0], name.size(), prefix.c_str(), position, "");
  name.pop_back();
  return name;
}

std::string unwritten_picture_message(const char* prefix, const FeaturePosition& position,
                                      const char* suffix) {
  const char* const format = "Error: could not write feature image: %s_x%3.3d_y%3.3d_z%3.3d%s.pgm\n";
  const int length = std::snprintf(nullptr, 0, format, prefix, position.xi, position.yi, position.zi, suffix);
  std::string message(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
  std::snprintf(&message[0], message.size(), format, prefix, position.xi, position.yi, position.zi, suffix);
  message.pop_back();
  return message;
}

void report_unwritten_picture(const char* prefix, const FeaturePosition& position,
                              const char* suffix) {
  const std::string message = unwritten_picture_message(prefix, position, suffix);
  std::fwrite(message.data(), 1, message.size(), stdout);
}

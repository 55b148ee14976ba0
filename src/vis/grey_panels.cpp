#include "vis/grey_panels.h"

#include <cmath>
#include <cstring>

#include "feature/truncate.h"
#include "kelvora/circle.h"
#include "kelvora/slice.h"
#include "grey/slice_grey.h"
#include "grey/slice_narrow.h"
#include "volume/byte_columns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Beyond this radius the check of which pixels a circle covers is not worth its cost;
// such pictures (very large scales) are declined when the check is needed.
constexpr int32_t kCheckedRadius = 4096;

struct Panel {
  bool present;     // false: a one-slice volume's ZY or ZX panel, all zero
  SliceRuns values;
  int32_t height;   // rows of the slice
  int32_t width;    // columns of the slice
  int32_t centre_row;
  int32_t centre_col;
  GreyMapping mapping;
  float stretched_high;  // the stretched value of the slice maximum (kStretch only)
  float high;            // the slice maximum (kStretch only)
};

bool fits_int32(int64_t value) { return value >= 0 && value <= INT32_MAX; }

// Sets the panel's own stretch from its range. False when the float composition would
// make values that are not finite (a scale or a difference beyond the float range).
bool set_stretch(Panel* panel) {
  GreyMapping& m = panel->mapping;
  m = GreyMapping{GreyMode::kBlack, 0.0f, 0.0f, 255.0f, 1.0f, 255};
  panel->stretched_high = 0.0f;
  if (!panel->present) return true;
  const SliceRange range = slice_range(panel->values);
  if (!range.found) return true;
  if (range.low == range.high) {
    m.mode = GreyMode::kFlat;
    return true;
  }
  m.mode = GreyMode::kStretch;
  m.low = range.low;
  // The rounding points of normalize_volume (vis/slice.h).
  m.scale = static_cast<float>(255.0 / (static_cast<double>(range.high) -
                                        static_cast<double>(range.low)));
  const float difference = range.high - range.low;
  panel->stretched_high = difference * m.scale;
  panel->high = range.high;
  return std::isfinite(m.scale) && std::isfinite(panel->stretched_high);
}

struct CoverCount {
  const Panel* panel;
  int64_t covered;  // circle points (repeats included) on a pixel holding the maximum
};

int count_covered_maximum(int32_t row, int32_t col, void* context) {
  CoverCount* count = static_cast<CoverCount*>(context);
  const Panel& panel = *count->panel;
  row = clamp_index(row, panel.height);
  col = clamp_index(col, panel.width);
  if (panel.values.value_at(row, col) == panel.high) ++count->covered;
  return 1;
}

// Whether some pixel holding the slice maximum lies off the circle, so that its stretched
// value stays in the canvas. Counting the circle's points, repeats included, errs only
// towards "no"; -1 when it is not settled here.
int maximum_survives(const Panel& panel, int32_t radius) {
  if (radius > kCheckedRadius) return -1;
  CoverCount count{&panel, 0};
  trace_circle(static_cast<float>(panel.centre_row), static_cast<float>(panel.centre_col),
               static_cast<float>(radius), count_covered_maximum, &count);
  if (count.covered == 0) return 1;
  return count_equal(panel.values, panel.high, count.covered) > count.covered ? 1 : -1;
}

void clear_rows(uint8_t* first, int64_t rows, int64_t bytes, int64_t stride) {
  for (int64_t r = 0; r < rows; ++r) std::memset(first + r * stride, 0, static_cast<size_t>(bytes));
}

// Clears the bottom-right block (canvas rows depth.., columns rows..) unless this buffer
// has had it cleared for this geometry: no panel ever writes there.
void clear_empty_block(const Volume& volume, PanelBuffers* buffers) {
  Image& grey = buffers->grey;
  if (buffers->cleared == grey.data && buffers->cleared_width == grey.width &&
      buffers->cleared_height == grey.height && buffers->cleared_rows == volume.rows) {
    return;
  }
  clear_rows(grey.data + static_cast<int64_t>(volume.depth) * grey.stride + volume.rows,
             volume.cols, volume.cols, grey.stride);
  buffers->cleared = grey.data;
  buffers->cleared_width = grey.width;
  buffers->cleared_height = grey.height;
  buffers->cleared_rows = volume.rows;
}

void draw_panel(const Panel& panel, int32_t radius, uint8_t white, uint8_t* first, int32_t stride) {
  if (panel.present) {
    slice_to_grey(panel.values, panel.mapping, first, stride);
  } else {
    clear_rows(first, panel.height, panel.width, stride);
  }
  Image view;
  view.view(panel.height, panel.width, stride, 8, first);
  const uint8_t colour[3] = {white, white, white};
  draw_circle(panel.centre_row, panel.centre_col, radius, &view, colour, 1.0f, nullptr);
}

}  // namespace

void turn_bytes(const uint8_t* slice, int64_t rows, int64_t cols, uint8_t* out, int64_t stride) {
  int64_t full_rows = 0;
  int64_t full_cols = 0;
#if defined(__SSE2__)
  full_rows = rows / 16 * 16;
  full_cols = cols / 16 * 16;
  for (int64_t r0 = 0; r0 < full_rows; r0 += 16) {
    for (int64_t c0 = 0; c0 < full_cols; c0 += 16) {
      __m128i t[16];
      for (int k = 0; k < 16; ++k) {
        t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slice + (r0 + k) * cols + c0));
      }
      transpose_byte_tile(t);
      for (int k = 0; k < 16; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (cols - 1 - (c0 + k)) * stride + r0), t[k]);
      }
    }
  }
#endif
  for (int64_t c = 0; c < cols; ++c) {
    uint8_t* row = out + (cols - 1 - c) * stride;
    const int64_t first = c < full_cols ? full_rows : 0;
    for (int64_t r = first; r < rows; ++r) row[r] = slice[r * cols + c];
  }
}

GreyCompose compose_grey_picture(const Volume& volume, const XMajorVolume* columns,
                                 const FeaturePosition& p, int overlay, PanelBuffers* buffers) {
  // Without a circle the canvas maximum depends on every infinity of every slice.
  if (overlay == 0 || p.radius < 0 || volume.channels != 1) return GreyCompose::kDeclined;
  const int64_t depth = volume.depth, rows = volume.rows, cols = volume.cols;
  const int64_t width = rows + cols;
  const int64_t height = depth + cols;
  if (!fits_int32(width) || !fits_int32(height) || !fits_int32(4 * width) ||
      !fits_int32(rows * cols)) {
    return GreyCompose::kDeclined;
  }
  const int64_t x = clamp_index(p.xi, volume.cols);
  const int64_t y = clamp_index(p.yi, volume.rows);
  const int64_t z = clamp_index(p.zi, volume.depth);
  const bool cut = depth > 1;

  // A volume of bytes is read where it lies, as the narrow copies below would hold it.
  const bool of_bytes = volume.data == nullptr;
  const ColumnType voxel_type = of_bytes ? ColumnType::kUint8 : ColumnType::kFloat;
  auto voxel = [&](int64_t index) -> const void* {
    return of_bytes ? static_cast<const void*>(volume.bytes + index) : volume.data + index;
  };
  // In canvas order: ZY, ZX, XY. Slice pixel (i, j) of ZY is voxel (x, j, i), of ZX
  // voxel (j, y, i), of XY voxel (j, i, z).
  Panel panels[3];
  panels[0] = Panel{cut, {ColumnType::kFloat, nullptr, depth, rows, rows}, volume.depth, volume.rows,
                    p.zi, p.yi, {}, 0.0f, 0.0f};
  panels[1] = Panel{cut, {voxel_type, voxel(y * cols), depth, cols, rows * cols},
                    volume.depth, volume.cols, p.zi, p.xi, {}, 0.0f, 0.0f};
  panels[2] = Panel{true, {voxel_type, voxel(cut ? z * rows * cols : 0), rows, cols, cols},
                    volume.rows, volume.cols, p.yi, p.xi, {}, 0.0f, 0.0f};
  const bool have_columns = columns != nullptr && columns->depth() == volume.depth &&
                            columns->rows() == volume.rows && columns->cols() == volume.cols &&
                            columns->column(0) != nullptr;
  if (cut) {
    if (have_columns) {
      panels[0].values.type = columns->type();
      panels[0].values.first = columns->column(static_cast<int32_t>(x));
    } else {
      Image& gathered = buffers->slice;
      if (!gathered.init(volume.depth, volume.rows, static_cast<int32_t>(4 * rows), 32)) {
        return GreyCompose::kDeclined;
      }
      extract_slice_zy(volume, static_cast<int32_t>(x), 0, reinterpret_cast<float*>(gathered.data));
      panels[0].values.first = gathered.data;
    }
  }

  // The x-major copy has found every voxel held by its type: the two other slices are
  // read once into that type, and the passes after go over the copies.
  if (!of_bytes && have_columns && narrows(columns->type())) {
    Image* copies[2] = {&buffers->narrow_zx, &buffers->narrow_xy};
    for (int k = 0; k < 2; ++k) {
      Panel& panel = panels[k + 1];
      if (!panel.present) continue;
      const int64_t bytes = narrow_bytes(panel.values, columns->type());
      if (bytes > INT32_MAX || !copies[k]->reserve(static_cast<int32_t>(bytes))) {
        return GreyCompose::kDeclined;
      }
      panel.values = narrow_slice(panel.values, columns->type(), copies[k]->data);
    }
  }

  float maximum = 255.0f;
  for (Panel& panel : panels) {
    if (!set_stretch(&panel)) return GreyCompose::kDeclined;
    if (panel.mapping.mode != GreyMode::kStretch || !(panel.stretched_high > 255.0f)) continue;
    if (maximum_survives(panel, p.radius) != 1) return GreyCompose::kDeclined;
    if (panel.stretched_high > maximum) maximum = panel.stretched_high;
  }
  const float factor = static_cast<float>(255.0 / static_cast<double>(maximum));
  const uint8_t white = static_cast<uint8_t>(
      static_cast<int32_t>((255.0 * 255.0) / static_cast<double>(maximum)) & 0xFF);
  for (Panel& panel : panels) {
    panel.mapping.maximum = maximum;
    panel.mapping.factor = factor;
    panel.mapping.white = white;
  }

  Image& grey = buffers->grey;
  Image& turned = buffers->xy;
  if (!grey.init(static_cast<int32_t>(height), static_cast<int32_t>(width), static_cast<int32_t>(width), 8) ||
      !turned.init(volume.rows, volume.cols, volume.cols, 8)) {
    buffers->cleared = nullptr;
    return GreyCompose::kDeclined;
  }
  clear_empty_block(volume, buffers);
  // The reverse of the range passes' order, so that each grey pass finds as much of its
  // slice as possible still in the cache.
  draw_panel(panels[2], p.radius, white, turned.data, turned.stride);
  turn_bytes(turned.data, rows, cols, grey.data + depth * width, width);
  draw_panel(panels[1], p.radius, white, grey.data + rows, grey.stride);
  draw_panel(panels[0], p.radius, white, grey.data, grey.stride);
  return GreyCompose::kComposed;
}

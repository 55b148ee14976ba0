// Fuzzes the PNG writer's run-only deflater: any bytes deflate within the bound, and
// libdeflate inflates the stream back to exactly them.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/run_deflate.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint16_t> tokens(kRunDeflateBlock);
  static libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  require(inflater != nullptr);
  const size_t bound = run_deflate_bound(size);
  std::vector<uint8_t> stream(bound);
  const size_t deflated = run_deflate_zlib(data, size, stream.data(), tokens.data());
  require(deflated <= bound - 8);
  std::vector<uint8_t> back(size + 1);
  size_t written = 0;
  require(libdeflate_zlib_decompress(inflater, stream.data(), deflated, back.data(), back.size(), &written) ==
          LIBDEFLATE_SUCCESS);
  require(written == size && (size == 0 || std::memcmp(back.data(), data, size) == 0));
  return 0;
}

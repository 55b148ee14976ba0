// Runs a fuzz target's entry point once on every file of a seed directory, so the seeds
// are checked by every build, also where clang and libFuzzer are not installed. A target
// that finds a fault aborts, which fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> seeds;
  for (fs::directory_iterator it(argv[1], error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) seeds.push_back(it->path());
  }
  if (error || seeds.empty()) {
    std::printf("no seeds in %s\n", argv[1]);
    return 1;
  }
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", seed.filename().c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu seeds replayed\n", seeds.size());
  return 0;
}

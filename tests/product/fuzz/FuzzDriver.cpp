// A stand-in for libFuzzer where clang is not available: runs the fuzz
// target on every seed file, then on random mutations of them (bit flips,
// byte and 32-bit field overwrites, cuts, inserted and repeated stretches)
// until the time is up.  Built with the sanitizers, so a fault stops it.
//
//   fuzz_X -max_total_time=SECONDS [-seed=N] [SEED_FILE_OR_FOLDER...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using TInput = std::vector<uint8_t>;

void AddSeeds(const std::filesystem::path& path, std::vector<TInput>& seeds) {
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) AddSeeds(entry.path(), seeds);
    return;
  }
  std::ifstream file(path, std::ios::binary);
  seeds.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TInput Mutate(TInput input, std::mt19937_64& random) {
  auto pick = [&](size_t bound) { return bound == 0 ? size_t(0) : size_t(random() % bound); };
  const int steps = 1 + int(pick(4));
  for (int step = 0; step < steps; ++step) {
    switch (pick(6)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= uint8_t(1u << pick(8));
        break;
      case 1:
        if (!input.empty()) input[pick(input.size())] = uint8_t(random());
        break;
      case 2:
        if (input.size() >= 4) {
          // Counts, lengths and positions are 32-bit fields: try telling values.
          const int32_t values[] = {0, 1, -1, 2, 64, 65, 1467, 1468, 1469, 0x7FFFFFFF,
                                    int32_t(0x80000000), int32_t(random())};
          const int32_t value = values[pick(std::size(values))];
          std::memcpy(input.data() + pick(input.size() - 3), &value, sizeof value);
        }
        break;
      case 3:
        input.resize(pick(input.size() + 1));
        break;
      case 4: {
        const size_t at = pick(input.size() + 1);
        input.insert(input.begin() + ptrdiff_t(at), pick(16) + 1, uint8_t(random()));
        break;
      }
      default:
        if (input.size() > 8) {
          const size_t from = pick(input.size() - 8);
          const TInput stretch(input.begin() + ptrdiff_t(from), input.begin() + ptrdiff_t(from + 8));
          input.insert(input.begin() + ptrdiff_t(pick(input.size())), stretch.begin(), stretch.end());
        }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  uint64_t seed = std::random_device{}();
  std::vector<TInput> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0)
      seconds = std::stod(arg.substr(16));
    else if (arg.rfind("-seed=", 0) == 0)
      seed = std::stoull(arg.substr(6));
    else if (arg[0] != '-')
      AddSeeds(arg, seeds);
  }
  seeds.emplace_back();  // the empty input
  for (const TInput& input : seeds) LLVMFuzzerTestOneInput(input.data(), input.size());

  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  size_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    const TInput input = Mutate(seeds[random() % seeds.size()], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  std::printf("%zu mutated inputs from %zu seeds (seed %llu)\n", runs, seeds.size(),
              static_cast<unsigned long long>(seed));
  return 0;
}

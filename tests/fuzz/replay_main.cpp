// Runs a fuzz target without libFuzzer: the files named on the command line,
// then a bounded number of inputs made by mutating the seeds the target
// offers (FuzzSeeds) with a fixed random sequence, so every run is the same.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Seeds: well-formed inputs the target knows how to make.
std::vector<std::string> FuzzSeeds();

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    std::vector<std::string> seeds = FuzzSeeds();
    std::mt19937 rng(12345);
    for (const std::string &s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    const int rounds = 3000;
    for (int r = 0; r < rounds && !seeds.empty(); ++r) {
        std::string s = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0: // flip a byte
                if (!s.empty()) s[rng() % s.size()] = char(rng());
                break;
            case 1: // truncate
                if (!s.empty()) s.resize(rng() % s.size());
                break;
            case 2: // insert random bytes
                s.insert(s.size() ? rng() % s.size() : 0, std::string(1 + rng() % 16, char(rng())));
                break;
            case 3: // duplicate a slice
                if (s.size() > 2) {
                    size_t a = rng() % s.size(), n = rng() % (s.size() - a);
                    s.insert(rng() % s.size(), s.substr(a, n));
                }
                break;
            default: // set a byte to a boundary value
                if (!s.empty()) s[rng() % s.size()] = char((rng() & 1) ? 0xFF : 0x00);
                break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    return 0;
}

// Writes the link fuzzer's seed corpus: one file per scenario of the simulated car, in the
// fuzzer's input form. Usage: make_seed_corpus <directory>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "unit_script.h"
#include "unit_script_seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    for (const auto& seed : quarvel::test::seedScripts()) {
        const auto bytes = quarvel::test::encodeUnitScript(seed.script);
        std::ofstream out(directory / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", (directory / seed.name).c_str());
            return 1;
        }
        std::printf("%-28s %6zu bytes\n", seed.name.c_str(), bytes.size());
    }
    return 0;
}

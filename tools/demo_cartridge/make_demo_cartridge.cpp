// Writes the demo cartridge image: 64 MiB with a header naming it and deterministic filler, so
// every build on every machine arrives at the same image and so the same cartridge digest.
// Usage: make_demo_cartridge <output file>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    constexpr std::size_t kImageSize = 64u << 20;
    std::vector<unsigned char> image(kImageSize);
    // Filler from a fixed-seed xorshift32, so a wrong offset or a truncated copy changes the digest.
    std::uint32_t x = 0x54494445;
    for (std::size_t i = 0; i < kImageSize; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(&image[i], &x, 4);
    }
    // Game title (12 bytes) and game code (4 bytes) where a DS cartridge header keeps them.
    std::memcpy(&image[0], "TIDEWELLDEMO", 12);
    std::memcpy(&image[12], "TWDM", 4);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}

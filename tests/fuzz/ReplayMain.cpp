// Runs a fuzz harness without libFuzzer: every file named on the command line, or found in a
// folder named there, is passed to the harness once. Options in libFuzzer's "-name=value" form
// are accepted and ignored, so the same command line serves both builds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace
{
int runFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    int failures = 0, inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path arg (argv[i]);
        if (argv[i][0] == '-')
            continue;
        if (std::filesystem::is_directory (arg))
        {
            // Sorted, so a failure always shows up at the same input.
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator (arg))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
            std::sort (files.begin(), files.end());
            for (const auto& file : files)
            {
                failures += runFile (file);
                ++inputs;
            }
        }
        else
        {
            failures += runFile (arg);
            ++inputs;
        }
    }
    std::printf ("Replayed %d inputs\n", inputs);
    return failures == 0 && inputs > 0 ? 0 : 1;
}

#pragma once

#include <juce_core/juce_core.h>
#include <string>

namespace za::test
{
// While it lives, opening one file for reading fails in this process as it does on a failing
// disk or a network home that has gone away (EIO), whoever the process runs as: tests run as
// root, where taking away permissions stops nothing. Writing the file is left alone.
class ScopedUnreadableFile
{
public:
    explicit ScopedUnreadableFile (const juce::File& file);
    ~ScopedUnreadableFile();

    // False in builds whose sanitizer runtime intercepts opening files itself; tests skip there.
    static bool isAvailable() noexcept;

private:
    std::string path;
};
} // namespace za::test

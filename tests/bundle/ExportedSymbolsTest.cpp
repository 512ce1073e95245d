// The plug-in modules as a host's dynamic linker sees them: what each one exports. A host looks
// up only its format's entry points; anything else exported can be bound by a host, or by another
// plug-in, in place of its own copy (JUCE compiles lilv, serd, sord and more into the hosting code
// that the tests and tools need).
#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
// The names of the symbols a shared object defines for others: its dynamic symbol table, less
// the undefined ones (what it imports) and the local ones. Read from the file itself.
std::set<std::string> exportedSymbols (const char* path)
{
    std::ifstream file (path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes ((size_t) std::max<std::streamoff> (0, file.tellg()));
    file.seekg (0);
    file.read (bytes.data(), (std::streamsize) bytes.size());
    if (bytes.size() < sizeof (Elf64_Ehdr) || std::memcmp (bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
    {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return {};
    }
    const auto at = [&bytes] (size_t offset, auto& out)
    {
        if (offset + sizeof out > bytes.size())
            throw std::runtime_error ("truncated ELF file");
        std::memcpy (&out, bytes.data() + offset, sizeof out);
    };

    Elf64_Ehdr header;
    at (0, header);
    std::set<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section;
        at (header.e_shoff + i * header.e_shentsize, section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        at (header.e_shoff + section.sh_link * header.e_shentsize, strings);
        for (size_t s = 1; s < section.sh_size / sizeof (Elf64_Sym); ++s)
        {
            Elf64_Sym symbol;
            at (section.sh_offset + s * sizeof (Elf64_Sym), symbol);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND (symbol.st_info) == STB_LOCAL)
                continue;
            if (strings.sh_offset + symbol.st_name >= bytes.size())
                throw std::runtime_error ("symbol name outside the file");
            names.insert (std::string (bytes.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

std::string listed (const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}
} // namespace

TEST (ExportedSymbols, OnlyTheEntryPointsOfEachFormat)
{
    struct Case
    {
        const char* module;
        std::set<std::string> entryPoints;
    };
    const Case cases[] = {
        {ZA_VST3_MODULE, {"GetPluginFactory", "ModuleEntry", "ModuleExit"}},
        {ZA_LV2_MODULE, {"lv2_descriptor", "lv2ui_descriptor"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module);
        const auto exported = exportedSymbols (c.module);
        EXPECT_EQ (listed (exported), listed (c.entryPoints));
    }
}

// The reader must see what a linker exports, or the test above proves nothing: a small shared
// library with one function exported, one hidden and one imported.
TEST (ExportedSymbols, TheReaderFindsWhatAModuleExports)
{
    const auto exported = exportedSymbols (ZA_SAMPLE_LIBRARY);
    EXPECT_TRUE (exported.count ("za_sample_exported") == 1) << listed (exported);
    EXPECT_TRUE (exported.count ("za_sample_hidden") == 0) << listed (exported);
    EXPECT_TRUE (exported.count ("strlen") == 0) << "an import is not an export";
}

// What each plug-in binary offers the host process's dynamic linker: its format's entry points
// and nothing else. Any other exported function (the framework's, the product's, an instantiated
// template of the C++ library) could bind to, or be bound by, another plug-in in the same host
// built on other versions of the same code. Read from the binary's dynamic symbol table.

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

std::vector<char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<char> (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

template <typename T> bool readAt (const std::vector<char>& file, size_t offset, T& out)
{
    if (offset > file.size() || file.size() - offset < sizeof (T))
        return false;
    std::memcpy (&out, file.data() + offset, sizeof (T));
    return true;
}

// The names of the symbols a 64-bit ELF binary defines and exports (global or weak, not
// undefined, not hidden): what `nm -D --defined-only` lists. Fails the test on a malformed file.
std::set<std::string> exportedSymbols (const std::string& path)
{
    const auto file = readFile (path);
    Elf64_Ehdr header{};
    EXPECT_TRUE (readAt (file, 0, header) && std::memcmp (header.e_ident, ELFMAG, SELFMAG) == 0 &&
                 header.e_ident[EI_CLASS] == ELFCLASS64)
        << path << " is not a 64-bit ELF file";

    std::vector<Elf64_Shdr> sections (header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        EXPECT_TRUE (readAt (file, header.e_shoff + i * sizeof (Elf64_Shdr), sections[i]));

    std::set<std::string> names;
    for (const auto& section : sections)
    {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const auto& strings = sections[section.sh_link];
        for (size_t offset = 0; offset + sizeof (Elf64_Sym) <= section.sh_size; offset += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol{};
            if (!readAt (file, section.sh_offset + offset, symbol))
                break;
            const int binding = ELF64_ST_BIND (symbol.st_info);
            const bool isDefined = symbol.st_shndx != SHN_UNDEF;
            const bool isExported =
                (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
                ELF64_ST_VISIBILITY (symbol.st_other) == STV_DEFAULT;
            if (!isDefined || !isExported || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            names.insert (std::string (name, strnlen (name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

struct BinaryCase
{
    const char* name;
    const char* path;
    std::set<std::string> entryPoints;
};

class ExportedSymbols : public ::testing::TestWithParam<BinaryCase>
{
};

TEST_P (ExportedSymbols, AreOnlyTheFormatsEntryPoints)
{
    const auto exported = exportedSymbols (GetParam().path);
    std::set<std::string> others;
    std::set_difference (exported.begin(), exported.end(), GetParam().entryPoints.begin(),
                         GetParam().entryPoints.end(), std::inserter (others, others.end()));
    std::string sample;
    for (const auto& name : others)
        if (sample.size() < 600)
            sample += name + "\n";

    EXPECT_EQ (exported, GetParam().entryPoints) << others.size() << " other symbols, among them:\n"
                                                 << sample;
}

INSTANTIATE_TEST_SUITE_P (
    Bundles, ExportedSymbols,
    ::testing::Values (BinaryCase{"VST3", TW_VST3_BINARY, {"GetPluginFactory", "ModuleEntry", "ModuleExit"}},
                       BinaryCase{"LV2", TW_LV2_BINARY, {"lv2_descriptor", "lv2ui_descriptor"}}),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace

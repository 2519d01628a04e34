// The launcher is started several times each time an action menu opens, the installer runs as
// root: both (and the launch agent) must not make the dynamic loader bring in libplist's C++
// library or the shared C++ runtime. Read from the programs' own dynamic sections.
#include "platform/FileContent.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

template <typename T>
bool readAt(const std::string& bytes, uint64_t offset, T& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// The DT_NEEDED names of a 64-bit ELF file; std::nullopt when it is not one we can read.
std::optional<std::vector<std::string>> neededLibraries(const std::string& path)
{
    const auto bytes = platform::readFileContent(path);
    Elf64_Ehdr header {};
    if (!bytes || !readAt(*bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (size_t index = 0; index < segments.size(); ++index) {
        if (!readAt(*bytes, header.e_phoff + index * sizeof(Elf64_Phdr), segments[index]))
            return std::nullopt;
    }
    // File offset of a virtual address, through the loadable segments.
    const auto fileOffset = [&](uint64_t address) -> std::optional<uint64_t> {
        for (const Elf64_Phdr& segment : segments) {
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
                return segment.p_offset + (address - segment.p_vaddr);
        }
        return std::nullopt;
    };
    std::vector<std::string> needed;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC)
            continue;
        std::vector<uint64_t> nameOffsets;
        std::optional<uint64_t> strings;
        Elf64_Dyn entry {};
        for (uint64_t at = segment.p_offset; readAt(*bytes, at, entry) && entry.d_tag != DT_NULL; at += sizeof entry) {
            if (entry.d_tag == DT_NEEDED)
                nameOffsets.push_back(entry.d_un.d_val);
            else if (entry.d_tag == DT_STRTAB)
                strings = fileOffset(entry.d_un.d_ptr);
        }
        if (!strings)
            return std::nullopt;
        for (const uint64_t offset : nameOffsets) {
            if (*strings + offset >= bytes->size())
                return std::nullopt;
            needed.emplace_back(bytes->c_str() + *strings + offset);
        }
    }
    return needed;
}

}  // namespace

TEST(StartupLinkage, FastStartingProgramsNeedNeitherLibplistPlusPlusNorTheSharedCppRuntime)
{
    for (const char* program : { "common/launcher/mac/zerva_ea_launcher", "common/launcher/launcher-agent/zerva_ea_launcher_agent",
             "installer/zerva_kz_installer" }) {
        SCOPED_TRACE(program);
        const auto needed = neededLibraries(testing_support::buildFolder() + "/" + program);
        ASSERT_TRUE(needed.has_value());
        bool libc = false;
        for (const std::string& library : *needed) {
            EXPECT_EQ(library.find("libplist++"), std::string::npos) << library;
            EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
            EXPECT_EQ(library.find("libgcc_s"), std::string::npos) << library;
            libc = libc || library.rfind("libc.so", 0) == 0;
        }
        EXPECT_TRUE(libc) << "the dynamic section was not read";
    }
}

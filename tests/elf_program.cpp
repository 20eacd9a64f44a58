/*
 * Reads a program's ELF header, refuses what the rest of the code could not interpret, and then
 * goes through the program headers for signs of how it is started. Each refusal returns at once
 * with the path and a reason. The caller's struct is reset only after the header has passed, so an
 * earlier refusal leaves it as it was.
 */
#include "elf_program.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

std::string read_elf_program(const std::filesystem::path &file, elf_program &program)
{
    std::ifstream in(file, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char *>(&header), sizeof header))
        return file.string() + ": shorter than an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return file.string() + ": not an ELF file";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return file.string() + ": not a 64-bit little-endian ELF file";
    // The table is read straight into an array of Elf64_Phdr, which needs entries of just that
    // size.
    if (header.e_phentsize != sizeof(Elf64_Phdr))
        return file.string() + ": program headers of another size than ELF64's";
    program = elf_program{};
    program.machine = header.e_machine;
    program.type = header.e_type;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char *>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
        return file.string() + ": its program headers are cut";
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type == PT_DYNAMIC)
            program.dynamic = true;
        if (segment.p_type != PT_INTERP)
            continue;
        std::string path(segment.p_filesz, '\0');
        in.seekg(static_cast<std::streamoff>(segment.p_offset));
        if (!in.read(path.data(), static_cast<std::streamsize>(path.size())))
            return file.string() + ": its interpreter's name is cut";
        // The stored name ends in a NUL that p_filesz counts; without the cut it would stay in the
        // string.
        program.interpreter = path.substr(0, path.find('\0'));
    }
    return "";
}

// What a Linux program's ELF headers say of it: its processor and how it is started. Read from the
// file's header and program headers; only 64-bit little-endian files are read, as are all that the
// Linux builds here make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct elf_program {
    std::uint16_t machine = 0;  // e_machine: EM_X86_64, EM_AARCH64, ...
    std::uint16_t type = 0;     // e_type: ET_EXEC, or ET_DYN for a position-independent program
    std::string interpreter;    // PT_INTERP: the dynamic loader it is started through; "" for none
    bool dynamic = false;       // a PT_DYNAMIC: shared libraries, or a static-pie's own relocations
};

// Reads the program's headers into `program`; returns why it cannot, or "".
std::string read_elf_program(const std::filesystem::path &file, elf_program &program);

// Whether the program needs nothing at its start but the kernel: no loader, no shared library, no
// relocation of its own (what ldd calls "not a dynamic executable").
inline bool is_fully_static(const elf_program &program)
{
    constexpr std::uint16_t EXECUTABLE = 2;  // ET_EXEC
    return program.type == EXECUTABLE && program.interpreter.empty() && !program.dynamic;
}

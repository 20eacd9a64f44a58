// A reader that lies, for the Windows conformance tests: it accepts a document of up to BYTES
// bytes, as a reader that passes the smallest document does, and past that misbehaves as told.
//
//   lying_reader crash BYTES             an access violation (exception 0xC0000005)
//   lying_reader hang BYTES HEARTBEAT    starts a child that appends to HEARTBEAT every 50 ms, and
//                                        waits for ever
//   lying_reader refuse BYTES            exit 1, as a reader that refuses everything bigger
//   lying_reader exit BYTES CODE         ends with the exit status CODE (hexadecimal), as a runtime
//                                        or a debugger break ends a program
//   lying_reader flood BYTES JSON        prints without end on standard output (and the file JSON
//                                        for a document it accepts, as --json wants)
//   lying_reader arguments WORD...       writes its arguments to standard error, joined by '|',
//                                        and exits 3 (for the quoting of a command line)
//   lying_reader beat HEARTBEAT          the child of hang
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::size_t input_size()
{
    static char block[1 << 16];
    std::size_t total = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), block, sizeof block, &got, nullptr) && got > 0)
        total += got;
    return total;
}

[[noreturn]] void beat(const wchar_t *heartbeat)
{
    for (;;) {
        const HANDLE file = CreateFileW(heartbeat, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD wrote = 0;
        WriteFile(file, "x", 1, &wrote, nullptr);
        CloseHandle(file);
        Sleep(50);
    }
}

[[noreturn]] void start_beating_and_hang(const wchar_t *heartbeat)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"";
    line += self;
    line += L"\" beat \"";
    line += heartbeat;
    line += L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    Sleep(INFINITE);
    std::exit(0);
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count < 3)
        return 64;
    const std::wstring mode = words[1];
    if (mode == L"beat")
        beat(words[2]);
    if (mode == L"arguments") {
        std::wstring joined;
        for (int i = 2; i < count; ++i)
            joined += (i > 2 ? L"|" : L"") + std::wstring(words[i]);
        std::fprintf(stderr, "%ls\n", joined.c_str());
        return 3;
    }
    const std::size_t accepted = std::wcstoul(words[2], nullptr, 10);
    if (input_size() <= accepted) {
        if (mode == L"flood" && count > 3)
            if (std::FILE *json = _wfopen(words[3], L"rb")) {
                static char block[1 << 16];
                for (std::size_t got; (got = std::fread(block, 1, sizeof block, json)) > 0;)
                    std::fwrite(block, 1, got, stdout);
                std::fclose(json);
            }
        return 0;
    }
    if (mode == L"crash")
        *static_cast<volatile int *>(nullptr) = 1;
    if (mode == L"exit" && count > 3)
        ExitProcess(static_cast<UINT>(std::wcstoul(words[3], nullptr, 16)));
    if (mode == L"hang" && count > 3)
        start_beating_and_hang(words[3]);
    if (mode == L"flood") {
        static char block[1 << 16];
        std::memset(block, '[', sizeof block);
        for (;;)
            std::fwrite(block, 1, sizeof block, stdout);
    }
    return 1;
}

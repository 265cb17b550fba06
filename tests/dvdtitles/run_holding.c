/* Runs a program as a Windows user's other programs would leave it:
 *   run_holding [--hold FILE] [--set NAME=VALUE]... -- PROGRAM [ARGUMENT]...
 * --hold keeps FILE open, shared with nobody, while PROGRAM runs; --set
 * gives PROGRAM an environment variable (wine takes TEMP from its own
 * settings, not from the Linux environment). Exits with PROGRAM's status. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static void append_quoted(wchar_t* line, size_t size, const wchar_t* argument) {
    /* The tests' arguments hold no quotes; spaces are kept by the quotes. */
    wcsncat(line, L"\"", size - wcslen(line) - 1);
    wcsncat(line, argument, size - wcslen(line) - 1);
    wcsncat(line, L"\" ", size - wcslen(line) - 1);
}

int wmain(int argc, wchar_t** argv) {
    static wchar_t line[32768];
    HANDLE held = INVALID_HANDLE_VALUE;
    int i = 1;
    for (; i < argc && wcscmp(argv[i], L"--") != 0; ++i) {
        if (wcscmp(argv[i], L"--hold") == 0 && i + 1 < argc) {
            held = CreateFileW(argv[++i], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            if (held == INVALID_HANDLE_VALUE) {
                fprintf(stderr, "run_holding: cannot open %ls (Windows error %lu)\n", argv[i], GetLastError());
                return 125;
            }
        } else if (wcscmp(argv[i], L"--set") == 0 && i + 1 < argc) {
            wchar_t* value = wcschr(argv[++i], L'=');
            if (value == NULL) return 125;
            *value++ = L'\0';
            SetEnvironmentVariableW(argv[i], value);
        } else {
            fprintf(stderr, "run_holding: %ls: unknown option\n", argv[i]);
            return 125;
        }
    }
    for (++i; i < argc; ++i) append_quoted(line, sizeof line / sizeof line[0], argv[i]);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "run_holding: cannot run %ls (Windows error %lu)\n", line, GetLastError());
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return (int)status;
}

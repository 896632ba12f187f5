// vesk2-planted: the library someone might leave beside the program, under the name of a
// library the program loads. Loaded into a process, it leaves an empty file named after
// itself with ".loaded" added (shcore.dll.loaded) in its own folder, and does nothing else.

#include <windows.h>

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        wchar_t path[MAX_PATH + 8] {};
        const auto length = GetModuleFileNameW (instance, path, MAX_PATH);

        if (length > 0 && length < MAX_PATH)
        {
            lstrcatW (path, L".loaded");
            const auto marker = CreateFileW (path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

            if (marker != INVALID_HANDLE_VALUE)
                CloseHandle (marker);
        }
    }

    return TRUE;
}

// The MSI's custom actions.
//
// Vesk2ClosePanels ends every running panel whose executable is
// [INSTALLFOLDER]Vesk2ControlPanel.exe before Windows Installer checks for files in use,
// the same way as the NSIS installer (cmake/nsis/Vesk2ClosePanels.nsh):
// - each panel of that folder in this session is sent "<name>/-exitall" through JUCE's
//   broadcast, which reaches the program's hidden message window even while a pop-up
//   list keeps the main window from taking a close request;
// - panels still running after a while (another user's session) are handed to the
//   Restart Manager;
// - it waits for the processes themselves, up to 30 s in all.
// A panel still running then fails the installation with a line in the log: Windows
// Installer would otherwise leave the old program in place, and wine's msiexec reports
// that as success.
//
// Vesk2CommonProgramsFolder points ProgramMenuFolder at the common Programs folder for a
// per-machine installation. Windows does that itself for ALLUSERS=1; wine's msi keeps the
// user's own, where the shortcut would be missing for every other user.
//
// Vesk2RefuseOverNsis fails the installation with the text of the property
// Vesk2NsisRefusal as its error, where the package found the NSIS installer's entry: a
// launch condition would say nothing in the log of a silent run under wine.
//
// All run as immediate actions in the client's session (an administrator's msiexec, or
// the user's for an interactive install); they need VESK2_PROGRAM_FILE_NAME and
// VESK2_APPLICATION_NAME from the build.

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <psapi.h>
#include <restartmanager.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace
{
constexpr DWORD closeTimeoutMs = 30000;
// After this long the panels left are handed to the Restart Manager.
constexpr DWORD broadcastGraceMs = 10000;
// JUCE's broadcast: WM_COPYDATA with this tag to every top-level window titled "JUCEWindow".
constexpr ULONG_PTR juceBroadcastTag = 0xc403;

class Process final
{
public:
    Process (DWORD idToUse, HANDLE handleToOwn) : id (idToUse), handle (handleToOwn) {}
    Process (Process&& other) noexcept : id (other.id), handle (other.handle) { other.handle = nullptr; }
    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;
    Process& operator= (Process&&) = delete;
    ~Process() { if (handle != nullptr) CloseHandle (handle); }

    bool running() const { return WaitForSingleObject (handle, 0) == WAIT_TIMEOUT; }

    const DWORD id;
    HANDLE handle;
};

// INSTALLMESSAGE_INFO goes to the log alone; an error is shown too where there is a UI.
void logLine (MSIHANDLE install, const std::wstring& text, INSTALLMESSAGE type = INSTALLMESSAGE_INFO)
{
    const MSIHANDLE record = MsiCreateRecord (0);
    MsiRecordSetStringW (record, 0, text.c_str());
    MsiProcessMessage (install, type, record);
    MsiCloseHandle (record);
}

std::wstring property (MSIHANDLE install, const wchar_t* name)
{
    wchar_t none[1] = L"";
    DWORD length = 0;
    if (MsiGetPropertyW (install, name, none, &length) != ERROR_MORE_DATA)
        return {};
    std::wstring value (++length, L'\0');
    if (MsiGetPropertyW (install, name, value.data(), &length) != ERROR_SUCCESS)
        return {};
    value.resize (length);
    return value;
}

// The process, when its executable is the program (compared as Windows compares paths).
bool isPanel (HANDLE process, const std::wstring& program)
{
    std::wstring image (MAX_PATH * 4, L'\0');
    auto length = static_cast<DWORD> (image.size());
    if (! QueryFullProcessImageNameW (process, 0, image.data(), &length))
        return false;
    return CompareStringOrdinal (image.c_str(), static_cast<int> (length), program.c_str(),
                                 static_cast<int> (program.size()), TRUE) == CSTR_EQUAL;
}

std::vector<Process> runningPanels (const std::wstring& program)
{
    std::vector<DWORD> ids (4096);
    DWORD bytes = 0;
    if (! K32EnumProcesses (ids.data(), static_cast<DWORD> (ids.size() * sizeof (DWORD)), &bytes))
        return {};
    std::vector<Process> panels;
    for (size_t i = 0; i < bytes / sizeof (DWORD); ++i)
    {
        const HANDLE handle = OpenProcess (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]);
        if (handle == nullptr)
            continue;
        if (isPanel (handle, program))
            panels.emplace_back (ids[i], handle);
        else
            CloseHandle (handle);
    }
    return panels;
}

bool isOneOf (DWORD id, const std::vector<Process>& panels)
{
    for (const auto& panel : panels)
        if (panel.id == id)
            return true;
    return false;
}

void broadcastExitAll (MSIHANDLE install, const std::vector<Process>& panels)
{
    // JUCE carries the text as UTF-32 with its terminating zero.
    const std::wstring text = VESK2_APPLICATION_NAME L"/-exitall";
    std::vector<char32_t> units (text.begin(), text.end());
    units.push_back (0);
    COPYDATASTRUCT data { juceBroadcastTag, static_cast<DWORD> (units.size() * sizeof (char32_t)), units.data() };

    for (HWND window = nullptr; (window = FindWindowExW (nullptr, window, nullptr, L"JUCEWindow")) != nullptr;)
    {
        DWORD id = 0;
        GetWindowThreadProcessId (window, &id);
        if (! isOneOf (id, panels))
            continue;
        logLine (install, L"Vesk2ClosePanels: asking process " + std::to_wstring (id) + L" to end");
        DWORD_PTR answer = 0;
        SendMessageTimeoutW (window, WM_COPYDATA, 0, reinterpret_cast<LPARAM> (&data),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, 8000, &answer);
    }
}

void restartManagerShutdown (const std::wstring& program)
{
    DWORD session = 0;
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession (&session, 0, key) != ERROR_SUCCESS)
        return;
    const wchar_t* files[] = { program.c_str() };
    if (RmRegisterResources (session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS)
        RmShutdown (session, 0, nullptr);
    RmEndSession (session);
}

// Waits until every panel has ended or the deadline (a GetTickCount value) has passed;
// true when none runs.
bool waitForPanels (const std::vector<Process>& panels, DWORD deadline)
{
    for (const auto& panel : panels)
    {
        const auto left = static_cast<LONG> (deadline - GetTickCount());
        if (WaitForSingleObject (panel.handle, left > 0 ? static_cast<DWORD> (left) : 0) == WAIT_TIMEOUT)
            return false;
    }
    return true;
}
} // namespace

extern "C" __declspec (dllexport) UINT __stdcall Vesk2ClosePanels (MSIHANDLE install)
{
    const auto program = property (install, L"INSTALLFOLDER") + VESK2_PROGRAM_FILE_NAME;
    auto panels = runningPanels (program);
    if (panels.empty())
        return ERROR_SUCCESS;

    const DWORD start = GetTickCount();
    broadcastExitAll (install, panels);
    if (! waitForPanels (panels, start + broadcastGraceMs))
    {
        logLine (install, L"Vesk2ClosePanels: asking the Restart Manager to end what runs " + program);
        restartManagerShutdown (program);
        waitForPanels (panels, start + closeTimeoutMs);
    }

    bool left = false;
    for (const auto& panel : panels)
    {
        if (panel.running())
        {
            left = true;
            logLine (install, L"Vesk2ClosePanels: " + program + L" still runs as process "
                                  + std::to_wstring (panel.id) + L". Close it and run the installation again; nothing was changed.",
                     static_cast<INSTALLMESSAGE> (INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR));
        }
    }
    return left ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS;
}

extern "C" __declspec (dllexport) UINT __stdcall Vesk2CommonProgramsFolder (MSIHANDLE install)
{
    wchar_t folder[MAX_PATH] = {};
    if (property (install, L"ALLUSERS") == L"1"
        && SUCCEEDED (SHGetFolderPathW (nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder)))
        MsiSetPropertyW (install, L"ProgramMenuFolder", (std::wstring (folder) + L"\\").c_str());
    return ERROR_SUCCESS;
}

extern "C" __declspec (dllexport) UINT __stdcall Vesk2RefuseOverNsis (MSIHANDLE install)
{
    logLine (install, property (install, L"Vesk2NsisRefusal"),
             static_cast<INSTALLMESSAGE> (INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR));
    return ERROR_INSTALL_FAILURE;
}

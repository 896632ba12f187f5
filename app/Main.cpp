// The program's entry point: the only source outside the vesk2_core library.

#include "app/Vesk2ControlPanelApplication.h"

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new Vesk2ControlPanelApplication();
    }
}

#if JUCE_WINDOWS

#include "platform/Win32Api.h"

// The zip may be unpacked anywhere, Downloads among them, so no library may come from
// the program's own folder: a tusbaudioapi.dll or version.dll put there would run in our
// process. Windows (10 1607 on) reads DependentLoadFlags (still Reserved1 in MinGW's
// header) for the libraries the program links at load time; the build points the PE
// load-configuration directory at this record (cmake/pe-post-link.py), since
// GNU ld leaves that directory empty.
namespace
{
    constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 makeLoadConfig()
    {
        IMAGE_LOAD_CONFIG_DIRECTORY64 config {};
        config.Size = sizeof (config);
        config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
        return config;
    }

    static_assert (offsetof (IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 0x4E, "DependentLoadFlags");

    // The libraries JUCE loads by name as it runs (UIAutomationCore once a screen reader
    // asks, SHCore) come from the system folder too. Windows 7 without its 2011 loader
    // update lacks the call; the program still starts there.
    void searchSystemFolderOnly()
    {
        using SetDefaultDllDirectoriesFunction = BOOL (WINAPI*) (DWORD);

        if (auto* kernel32 = GetModuleHandleW (L"kernel32.dll"))
            if (auto* set = reinterpret_cast<SetDefaultDllDirectoriesFunction> (
                    reinterpret_cast<void*> (GetProcAddress (kernel32, "SetDefaultDllDirectories"))))
                set (LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

// Constant-initialised: the loader reads it before any of our code runs.
extern "C" __attribute__ ((used)) constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = makeLoadConfig();

// JUCE's main() reads the process command line itself and drops the program
// path, so a path holding "-hide" never counts as the option.
int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    searchSystemFolderOnly();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main();
}

#else

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}

#endif

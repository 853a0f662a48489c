// A Windows host's side of a VST3 module: the DLL in Contents/x86_64-win (named like the bundle), InitDll
// and ExitDll around its use.
#include "RawVst3Plugin.h"

#include <windows.h>

using namespace Steinberg;

namespace rawvst3
{
std::unique_ptr<Module> Module::open(const std::string& bundle, std::string& error)
{
    std::string name = bundle;
    // Both kinds of separator are accepted, and trailing ones are dropped so that the last path
    // component is not empty.
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    name = name.substr(name.find_last_of("/\\") + 1);
    // The extension stays, unlike on Linux: C:\Foo.vst3 gives
    // C:\Foo.vst3\Contents\x86_64-win\Foo.vst3.
    const std::string binary = bundle + "\\Contents\\x86_64-win\\" + name;
    std::unique_ptr<Module> module(new Module());
    // With a length of -1 the terminator is converted and counted too, so "abc" gives 4. The first
    // call only measures; the second fills a buffer of that size.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, binary.c_str(), -1, nullptr, 0);
    std::wstring path(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, binary.c_str(), -1, path.data(), wide);
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr)
    {
        error = "cannot load " + binary + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // Stored before the entry points are checked, so that the destructor frees the library on each
    // failure below.
    module->handle = library;
    using Entry = bool (*)();
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, "InitDll")));
    auto getFactory = reinterpret_cast<GetFactory>(reinterpret_cast<void*>(GetProcAddress(library, "GetPluginFactory")));
    if (entry == nullptr || getFactory == nullptr || !entry())
    {
        error = "no entry points in " + binary;
        return nullptr;
    }
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr)
    {
        error = "no factory";
        return nullptr;
    }
    return module;
}

Module::~Module()
{
    // The factory is released while its DLL is still initialised and mapped; ExitDll and
    // FreeLibrary follow in that order. ExitDll is optional here, whereas open insists on InitDll.
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (handle != nullptr)
    {
        auto library = static_cast<HMODULE>(handle);
        using Exit = bool (*)();
        if (auto exitModule = reinterpret_cast<Exit>(reinterpret_cast<void*>(GetProcAddress(library, "ExitDll"))))
            exitModule();
        FreeLibrary(library);
    }
}
} // namespace rawvst3

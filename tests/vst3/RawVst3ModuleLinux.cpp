// A Linux host's side of a VST3 module: the shared object in Contents/x86_64-linux, ModuleEntry and
// ModuleExit around its use.
#include "RawVst3Plugin.h"

#include <dlfcn.h>

using namespace Steinberg;

namespace rawvst3
{
std::unique_ptr<Module> Module::open(const std::string& bundle, std::string& error)
{
    // Trailing slashes go first, since the text after the last slash would otherwise be empty.
    std::string name = bundle;
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    // A path with no slash is kept whole: find_last_of gives npos, and npos + 1 wraps to 0.
    name = name.substr(name.find_last_of('/') + 1);
    // The bundle /tmp/Foo.vst3 gives /tmp/Foo.vst3/Contents/x86_64-linux/Foo.so.
    const std::string binary = bundle + "/Contents/x86_64-linux/" + name.substr(0, name.rfind(".vst3")) + ".so";
    std::unique_ptr<Module> module(new Module());
    // RTLD_NOW makes an unresolved symbol fail here, with a text from dlerror, rather than at some
    // later call.
    module->handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(module->handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || !entry(module->handle))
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
    // The factory's code lives in the library, so its reference goes before ModuleExit and
    // dlclose. This also runs when open gives up halfway, which is why both members may be null.
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (handle != nullptr)
    {
        using Exit = bool (*)();
        if (auto exitModule = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit")))
            exitModule();
        dlclose(handle);
    }
}
} // namespace rawvst3

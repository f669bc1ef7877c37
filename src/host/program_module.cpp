/*
 * Builds candidate paths from the running executable's own location, loads the first that exists
 * and looks up one symbol in it.
 */
#include "host/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

// Where the modules are installed, relative to the program's folder.
#ifndef KV_MODULE_FROM_PROGRAM
#define KV_MODULE_FROM_PROGRAM ""
#endif

namespace kv {

namespace fs = std::filesystem;

void* openProgramModule(const char* fileName, const char* entry, std::string& error) {
    std::error_code ec;
    // The kernel's link names the executable itself, whatever the working directory or argv[0].
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) {
        error = "cannot find the program's own folder to load " + std::string(fileName) + " from";
        return nullptr;
    }
    const fs::path folder = self.parent_path();
    // Folds .. by text alone: from /opt/kv/bin, a setting of ../lib gives /opt/kv/lib.
    const fs::path installed = (folder / KV_MODULE_FROM_PROGRAM / fileName).lexically_normal();
    const fs::path beside = folder / fileName;
    fs::path path = installed;
    if (!fs::exists(installed, ec)) {
        if (!fs::exists(beside, ec)) {
            error = std::string(fileName) + " is missing: it is neither in " +
                    installed.parent_path().string() + " nor beside the program in " +
                    folder.string();
            return nullptr;
        }
        path = beside;
    }
    // The path holds a slash, so dlopen searches no library directories; RTLD_NOW makes an
    // unresolved function fail here, not at its first call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (found == nullptr) {
        // Explains a failure of either call above.
        const char* why = ::dlerror();
        error = "cannot load " + path.string() + ": " +
                (why != nullptr ? why : "it has no " + std::string(entry));
    }
    return found;
}

}  // namespace kv

/* OstranaVst.so, the file a host loads: a small C entry with nothing but the C library under it.
 * It loads the plug-in's code, OstranaVst.core in the same folder, with ordinary symbol binding
 * and hands the host's call on to it.
 *
 * Why a file of its own: some hosts open plug-ins with RTLD_DEEPBIND (Audacity does). A plug-in
 * opened that way binds its references to wx's and the C++ runtime's data objects (the string
 * conversion objects, wx's event type ids, the empty string, std::cout) to the libraries' own
 * definitions, while the host program and the libraries use the copies in the host's executable
 * (copy relocations): the plug-in then reads objects nobody initialised and crashes in its first
 * string conversion. A dlopen made from here is not deep-bound, whatever the host's flags were,
 * so the plug-in's code binds as in any other process. The core keeps its own folder (found
 * through dladdr) for its resources; a link to this file in a host's VST folder works too, since
 * the core is looked for next to the file the link points to.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef intptr_t (*HostCallback)(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
typedef void* (*PluginEntry)(HostCallback host);

static const char kCoreName[] = "OstranaVst.core";

/* The core's entry, loaded once; later calls reuse it (dlopen counts its references itself). */
static PluginEntry loadCore(void)
{
    static PluginEntry entry;
    PluginEntry known = __atomic_load_n(&entry, __ATOMIC_ACQUIRE);
    if (known != NULL)
        return known;

    Dl_info self;
    if (dladdr((void*)&loadCore, &self) == 0 || self.dli_fname == NULL) {
        fprintf(stderr, "OstranaVst: cannot find the plug-in's own file\n");
        return NULL;
    }
    char path[PATH_MAX];
    if (realpath(self.dli_fname, path) == NULL)
        snprintf(path, sizeof path, "%s", self.dli_fname);
    char* slash = strrchr(path, '/');
    const size_t folder = slash != NULL ? (size_t)(slash - path) + 1 : 0;
    if (folder + sizeof kCoreName > sizeof path) {
        fprintf(stderr, "OstranaVst: the plug-in's folder name is too long\n");
        return NULL;
    }
    memcpy(path + folder, kCoreName, sizeof kCoreName);

    void* core = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (core == NULL) {
        fprintf(stderr, "OstranaVst: cannot load %s: %s\n", path, dlerror());
        return NULL;
    }
    known = (PluginEntry)dlsym(core, "VSTPluginMain");
    if (known == NULL) {
        fprintf(stderr, "OstranaVst: %s has no entry point\n", path);
        return NULL;
    }
    __atomic_store_n(&entry, known, __ATOMIC_RELEASE);
    return known;
}

/* Exported as main and as VSTPluginMain (exports.map): one function at one address. */
__attribute__((visibility("default"))) void* ostranaVstEntry(HostCallback host) __asm__("main");
__attribute__((visibility("default"))) void* ostranaVstEntry(HostCallback host)
{
    PluginEntry entry = loadCore();
    return entry != NULL ? entry(host) : NULL;
}

__attribute__((visibility("default"), alias("main"))) void* VSTPluginMain(HostCallback host);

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
#include <errno.h>
#include <pthread.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef intptr_t (*HostCallback)(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
typedef void* (*PluginEntry)(HostCallback host);

static const char kCoreName[] = "OstranaVst.core";

/* GTK 2 in the process: the host's toolkit (Ardour's GUI). */
static int processRunsGtk2(void)
{
    void* gtk2 = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gtk2 == NULL)
        return 0;
    dlclose(gtk2);
    return 1;
}

/* Threads for the core's namespace.
 *
 * Each link-map namespace has a C library of its own, but a thread's descriptor, its stack cache
 * and its thread-local storage belong to the one dynamic linker and are shared. Two libraries
 * managing them at once break each other: both key tables hand out keys from 0 and overwrite
 * each other's values in the thread's descriptor (the host's lost theirs); a thread made by the
 * second library takes a cached stack of the first and frees its storage into the wrong heap;
 * each library frees at a thread's end only what it handed out itself. So in the core's
 * namespace, where a copy of this file stands first in the search order, the calls that make,
 * join and end threads, their keys and their thread-local destructors go to the C library of the
 * first namespace: every thread in the process has one library in charge of it. In the first
 * namespace (where nothing binds to these but this file's own calls) they are the same calls. */
static void* hostLibrary(void* libc, const char* name)
{
    void* function = libc != NULL ? dlsym(libc, name) : NULL;
    if (function == NULL) {
        fprintf(stderr, "OstranaVst: the host's C library has no %s\n", name);
        abort();
    }
    return function;
}

#define EXPORTED __attribute__((visibility("default")))

/* The host's definitions, found when this file is loaded (in the core's namespace: before the
 * core), so that no call of them looks anything up later, on whatever thread it comes. */
static struct {
    __typeof__(&pthread_create) create;
    __typeof__(&pthread_join) join;
    __typeof__(&pthread_detach) detach;
    __typeof__(&pthread_exit) exit;
    __typeof__(&pthread_key_create) keyCreate;
    __typeof__(&pthread_key_delete) keyDelete;
    __typeof__(&pthread_getspecific) get;
    __typeof__(&pthread_setspecific) set;
    int (*threadAtExit)(void (*)(void*), void*, void*);
} g_host;

__attribute__((constructor)) static void findHostThreadCalls(void)
{
    void* libc = dlmopen(LM_ID_BASE, "libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    g_host.create = (__typeof__(g_host.create))hostLibrary(libc, "pthread_create");
    g_host.join = (__typeof__(g_host.join))hostLibrary(libc, "pthread_join");
    g_host.detach = (__typeof__(g_host.detach))hostLibrary(libc, "pthread_detach");
    g_host.exit = (__typeof__(g_host.exit))hostLibrary(libc, "pthread_exit");
    g_host.keyCreate = (__typeof__(g_host.keyCreate))hostLibrary(libc, "pthread_key_create");
    g_host.keyDelete = (__typeof__(g_host.keyDelete))hostLibrary(libc, "pthread_key_delete");
    g_host.get = (__typeof__(g_host.get))hostLibrary(libc, "pthread_getspecific");
    g_host.set = (__typeof__(g_host.set))hostLibrary(libc, "pthread_setspecific");
    g_host.threadAtExit = (__typeof__(g_host.threadAtExit))hostLibrary(libc, "__cxa_thread_atexit_impl");
}

EXPORTED int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg)
{
    return g_host.create(thread, attr, run, arg);
}

EXPORTED int pthread_join(pthread_t thread, void** result)
{
    return g_host.join(thread, result);
}

EXPORTED int pthread_detach(pthread_t thread)
{
    return g_host.detach(thread);
}

EXPORTED void pthread_exit(void* result)
{
    g_host.exit(result);
}

EXPORTED int pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    return g_host.keyCreate(key, destructor);
}

EXPORTED int pthread_key_delete(pthread_key_t key)
{
    return g_host.keyDelete(key);
}

EXPORTED void* pthread_getspecific(pthread_key_t key)
{
    return g_host.get(key);
}

EXPORTED int pthread_setspecific(pthread_key_t key, const void* value)
{
    return g_host.set(key, value);
}

/* C++ thread_local destructors: run by the library that ends the thread. */
EXPORTED int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso)
{
    return g_host.threadAtExit(destructor, object, dso);
}

/* "The program" for code in the core's namespace. dlopen(NULL) answers the host's executable,
 * whatever namespace asks, and through it the host's global symbols: GTK 3 looks there for GTK 2's
 * symbols, finds the host's and stops the process ("GTK+ 2.x symbols detected"). In the core's
 * namespace the program is this file, the first object of that namespace. Every other name goes
 * to the C library's dlopen, which places it in the namespace of its caller, this file, without
 * RTLD_GLOBAL: the C library has no global scope to add to outside the first namespace and
 * crashes when asked (Mesa's GLX asks it while GDK opens the display). */
static void* (*g_libraryOpen)(const char*, int);

__attribute__((constructor)) static void findLibraryOpen(void)
{
    g_libraryOpen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
}

EXPORTED void* dlopen(const char* file, int mode)
{
    void* (*open)(const char*, int) = g_libraryOpen;
    if (file != NULL)
        return open(file, mode & ~RTLD_GLOBAL);
    Dl_info self;
    if (dladdr((void*)&dlopen, &self) == 0 || self.dli_fname == NULL)
        return NULL;
    return open(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

/* The core's own namespace: this file first (its key calls stand before the C library's for
 * everything loaded there after it), then the core. */
static void* openCoreApart(const char* self, const char* core)
{
    void* keys = dlmopen(LM_ID_NEWLM, self, RTLD_NOW | RTLD_LOCAL);
    Lmid_t space;
    if (keys == NULL || dlinfo(keys, RTLD_DI_LMID, &space) != 0) {
        fprintf(stderr, "OstranaVst: cannot make a namespace for the plug-in: %s\n", dlerror());
        return NULL;
    }
    /* The namespace's C library learns that the process runs threads, as its own pthread_create
     * would have told it: otherwise its stdio skips its locks and the C++ library's reference
     * counts stop being atomic. */
    char* singleThreaded = (char*)dlsym(keys, "__libc_single_threaded");
    void (*enableLocks)(void) = (void (*)(void))dlsym(keys, "_IO_enable_locks");
    if (singleThreaded == NULL || enableLocks == NULL) {
        fprintf(stderr, "OstranaVst: the C library of the plug-in's namespace cannot be told it runs threads\n");
        return NULL;
    }
    enableLocks();
    __atomic_store_n(singleThreaded, 0, __ATOMIC_SEQ_CST);
    void* loaded = dlmopen(space, core, RTLD_NOW | RTLD_LOCAL);
    if (loaded == NULL)
        fprintf(stderr, "OstranaVst: cannot load %s in a namespace of its own: %s\n", core, dlerror());
    return loaded;
}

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
    char loader[PATH_MAX];
    snprintf(loader, sizeof loader, "%s", path);
    memcpy(path + folder, kCoreName, sizeof kCoreName);

    void* core = NULL;
    if (processRunsGtk2()) {
        core = openCoreApart(loader, path);
        if (core == NULL)  /* the plug-in still plays there, with the host's controls for an editor */
            fprintf(stderr, "OstranaVst: %s loads beside the host's GTK 2, without its editor\n", path);
    }
    if (core == NULL)
        core = dlopen(path, RTLD_NOW | RTLD_LOCAL);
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

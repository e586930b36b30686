#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Loaded once: the library stays in the process, as a program would keep it.
void* library() {
    static void* handle = dlopen(ODESOLVER_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    return handle;
}

TEST(OdesolverLibrary, ExportsItsPlainFunctionsAndVersionData) {
    void* lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"createAlgLoopData", "destroyAlgLoopData", "solveAlgLoopTR",
                             "solveAlgLoopLS", "numjac", "slvrGetIsDebug", "slvrSetIsDebug"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    auto* version = static_cast<const char* const*>(dlsym(lib, "libqvhv_solver_version"));
    auto* date = static_cast<const char* const*>(dlsym(lib, "libqvhv_solver_build_date"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(*version, "6.5.0.180609");
    EXPECT_STREQ(*date, "Jun 14 2002");

    using GetDebug = int (*)();
    auto getDebug = reinterpret_cast<GetDebug>(dlsym(lib, "slvrGetIsDebug"));
    EXPECT_EQ(getDebug(), 0);
}

TEST(OdesolverLibrary, KeepsItsInternalsHidden) {
    void* lib = library();
    ASSERT_NE(lib, nullptr) << dlerror();
    // The linear-algebra layer and the utility layer are the library's own.
    for (const char* name : {"zlDgeqrf", "zlDormqr", "zlDaxpy", "zlDgetrf",
                             "_ZN9odesolver5zutil8utMallocEm", "_ZN9odesolver11allocVectorEi"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
}

TEST(OdesolverLibrary, ClientUsesItThroughTheExportedInterfaceOnly) {
    ASSERT_NE(library(), nullptr) << dlerror();
    void* client = dlopen(ODESOLVER_CLIENT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(client, nullptr) << dlerror();
    using Run = int (*)(char*, std::size_t);
    auto run = reinterpret_cast<Run>(dlsym(client, "odesolverClientRun"));
    ASSERT_NE(run, nullptr);
    char message[256] = "";
    EXPECT_EQ(run(message, sizeof message), 0) << message;
}

}  // namespace

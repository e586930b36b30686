// Every callback the window layouts bind reaches a function of the window's module.
#include "kelvara/app/main_window.h"
#include "window_test_support.h"

namespace kelvara::testing {
namespace {

class Layouts : public WindowTest {};

TEST_F(Layouts, EveryBoundCallbackExists) {
    for (const char* layout : {"kelvara", "hdf_selection_menu", "level4_options_menu",
                               "options_gui", "contextfilename"}) {
        // Creation callbacks would run while loading; they are checked like the others.
        const auto loaded = pg::loadLayout(std::string(layout) + ".fig");
        // Everything below works from handles[0], so a layout that loads no object or several
        // stops the test before that index is used.
        ASSERT_EQ(loaded.handles.size(), 1u) << layout;
        int bound = 0;
        for (double h : pg::findall(loaded.handles[0])) {
            const bool isFigure = pg::typeOf(h) == "figure";
            for (const char* prop : {"Callback", "CreateFcn", "DeleteFcn"}) {
                if (isFigure && std::string(prop) == "Callback") continue;
                const Value cb = pg::get(h, prop);
                if (!cb.isStruct()) continue;
                ++bound;
                const std::string fn = cb.field("function").text();
                const std::string name = cb.field("callback").text();
                // A callback struct names a module and a function in it. A layout that points at
                // another layout's module fails here even if the function exists there.
                EXPECT_EQ(fn, layout) << name;
                EXPECT_NE(rt::findEntryPoint(fn), nullptr) << fn;
                EXPECT_NE(rt::findLocalFunction(fn, name), nullptr) << layout << ": " << name;
                if (fn == "kelvara") {
                    EXPECT_TRUE(windowLocalFunction(name)) << name;
                }
            }
        }
        // Properties that hold no callback struct are skipped above, so a layout whose callbacks
        // were all skipped would otherwise pass with nothing checked. At least four bound ones are
        // needed.
        EXPECT_GT(bound, 3) << layout;
        pg::deleteObject(loaded.handles[0]);
    }
}

}  // namespace
}  // namespace kelvara::testing

// Views of the graphics model, and the headless view with its scripted user.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/value.h"

namespace platform::graphics {

struct FileFilter;

// Width and height of a text in points.
struct TextSize {
    double width = 0;
    double height = 0;
};

enum class FigureContent;

class View {
  public:
    virtual ~View() = default;
    // Notifications from the model.
    virtual void objectCreated(double /*h*/) {}
    virtual void propertyChanged(double /*h*/, const std::string& /*canonicalName*/) {}
    virtual void objectDeleted(double /*h*/) {}
    // Delivers events until done() holds; returns false when no further event can come.
    virtual bool waitUntil(const std::function<bool()>& done) = 0;
    virtual void flush() {}
    virtual TextSize measureText(const std::vector<std::string>& lines, const std::string& fontName,
                                 double points);
    // Writes the image through the program's atomic output file.
    virtual void exportPng(double fig, const std::string& path, FigureContent content);
    virtual void printFigure(double fig, FigureContent content);
    // Shows a standard file or folder dialog figure with the toolkit's own dialog: the view
    // fills the figure's "Folder" and "FileName" fields, stores the pressed button's label as
    // its answer and returns true. False: the model waits on the figure as on any other.
    virtual bool runNativeDialog(double /*fig*/) { return false; }
};

// Fixed font metrics: every character is 0.6 font sizes wide, every line 1.2 font sizes high.
TextSize fixedTextSize(const std::vector<std::string>& lines, double points);

// The headless view: draws nothing; waits are served by the scripted user's queue.
class HeadlessView : public View {
  public:
    bool waitUntil(const std::function<bool()>& done) override;
    // Waits that ended because the script ran out (a test can check none did).
    int unansweredWaits() const { return unanswered_; }

  private:
    int unanswered_ = 0;
};

// The user of the headless view: tests queue actions that run one at a time whenever the
// program waits (uiwait, the wait for all figures), or perform them at once. Controls are named
// by tag (searched in every figure, shown ones first, newest first) or by handle.
// Acts only as a person could: on shown windows and their visible, enabled controls; an action
// on any other control fails with an error naming it.
class ScriptedUser {
  public:
    using Action = std::function<void()>;

    // Queued actions.
    ScriptedUser& then(Action action);
    ScriptedUser& press(std::string tagOrText);
    ScriptedUser& setValue(std::string tag, runtime::Value value);
    ScriptedUser& type(std::string tag, std::string text);
    // Closes the shown window holding the control `tag` ("": the newest shown window).
    ScriptedUser& closeWindow(std::string tag);
    // Scrolls a list box so that row `top` (from 1) is its first row shown.
    ScriptedUser& scroll(std::string tag, double top);
    // Presses the button labelled `buttonText` on the newest open dialog.
    ScriptedUser& answer(std::string buttonText);
    // Answers the newest open file dialog with a folder and names (none: cancel).
    ScriptedUser& chooseFiles(std::string folder, std::vector<std::string> names);
    // Answers the newest open folder dialog ("" cancels).
    ScriptedUser& chooseFolder(std::string folder);
    // Copies the filters the newest open file dialog offers into `seen` (it must outlive the
    // script).
    ScriptedUser& recordFilters(std::vector<FileFilter>& seen);

    std::size_t pending() const { return queue_.size(); }
    void clear() { queue_.clear(); }
    // Runs the next action; false when there is none.
    bool step();

    // Immediate forms.
    static void pressNow(double control);
    static void setValueNow(double control, const runtime::Value& value);
    static void scrollNow(double list, double top);
    static double findControl(std::string_view tagOrText);

  private:
    std::deque<Action> queue_;
};

// The one scripted user of the headless view.
ScriptedUser& scriptedUser();

}  // namespace platform::graphics

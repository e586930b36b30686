// The one print path: everything the program shows on the console goes through here to
// standard output, flushed after each piece. Tests may divert it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::runtime {

class Value;

void print(std::string_view text);
// One line: the text and a line feed.
void printLine(std::string_view text);
// disp: texts as their rows, numbers in a short form, empty values print nothing.
void disp(const Value& v);

// Replaces the sink (nullptr restores standard output); returns the previous one.
using PrintSink = std::function<void(std::string_view)>;
PrintSink setPrintSink(PrintSink sink);

// Captures everything printed while it lives.
class CapturePrint {
  public:
    CapturePrint();
    ~CapturePrint();
    CapturePrint(const CapturePrint&) = delete;
    CapturePrint& operator=(const CapturePrint&) = delete;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
    PrintSink previous_;
};

}  // namespace platform::runtime

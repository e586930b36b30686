/*
 * Sends console text through one replaceable sink shared by the whole process. printLine and disp
 * both end in print, which hands the text to the sink if one is set and otherwise writes it to
 * standard output and flushes. CapturePrint puts its own sink in place and gives the previous one
 * back when destroyed, so nested captures must end in the reverse order of their creation.
 */
#include "print.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "value.h"

namespace platform::runtime {

namespace {
PrintSink& sink() {
    static PrintSink s;
    return s;
}

std::string shortNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[64];
    // Whole numbers below 1e15 print in full, others with five significant digits: 1234567 stays
    // 1234567, while 3.14159265 becomes 3.1416.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.5g", v);
    return buf;
}
}  // namespace

void print(std::string_view text) {
    if (sink()) {
        sink()(text);
        return;
    }
    std::cout << text;
    std::cout.flush();
}

void printLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    print(line);
}

void disp(const Value& v) {
    if (v.isEmpty()) return;
    if (v.isChar()) {
        for (const auto& r : v.rowTexts()) printLine(r);
        return;
    }
    if (v.isNumberLike()) {
        for (std::size_t r = 0; r < v.rows(); ++r) {
            std::string line;
            for (std::size_t c = 0; c < v.cols(); ++c) {
                if (c) line += "    ";
                // Numbers are stored column by column: with 2 rows, r = 1 and c = 2 give index 2 *
                // 2 + 1 = 5.
                line += shortNumber(v.number(c * v.rows() + r));
            }
            printLine(line);
        }
        return;
    }
    if (v.isCell()) {
        for (std::size_t i = 0; i < v.numel(); ++i) {
            const Value& e = v.cellAt(i);
            if (e.isText())
                printLine("    '" + e.text() + "'");
            else
                printLine("    [" + std::to_string(e.rows()) + "x" + std::to_string(e.cols()) +
                          " " + std::string(e.className()) + "]");
        }
        return;
    }
    for (const auto& f : v.fieldNames()) printLine("    " + f);
}

PrintSink setPrintSink(PrintSink s) {
    PrintSink prev = std::move(sink());
    sink() = std::move(s);
    return prev;
}

CapturePrint::CapturePrint() {
    previous_ = setPrintSink([this](std::string_view t) { text_.append(t); });
}

CapturePrint::~CapturePrint() {
    setPrintSink(std::move(previous_));
}

}  // namespace platform::runtime

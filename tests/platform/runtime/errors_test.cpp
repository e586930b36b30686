/*
 * Pins down the message and identifier of each runtime error, and how stages reword errors on the
 * way out. The first test is a table of small callables, each paired with the texts it must raise,
 * and hands the rows to a shared helper. The second runs failing callables inside inStage, catches
 * the StageError and compares it with both the expected texts and the record that lastError
 * returns.
 */
#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/runtime/entrypoints.h"
#include "platform/runtime/value.h"
#include "tests/support/named_error.h"

using namespace platform::runtime;

// Both the named function and a value operation that meets the fault must raise the same pair.
using kelvara::testing::expectRaises;
using kelvara::testing::NamedError;

// Message and identifier are checked as a pair because neither settles the other: "Not enough
// input arguments." comes with Zorvat:minrhs when the count is too low, but with
// Zorvat:inputArgUndefined when an argument was left out.
TEST(NamedErrors, EachCarriesItsMessageAndOneIdentifier) {
    const char* index = "Index exceeds matrix dimensions.";
    // The two spaces after "assignment" belong to the expected text.
    const char* grow = "In an assignment  A(I) = B, a matrix A cannot be resized.";
    const char* notCell = "Cell contents reference from a non-cell array object.";
    // Each row holds a label, the callable, the message and the identifier. Indices count from 0,
    // so number(2) on a row of two and cellAt(1) on a 1 by 1 cell are the first positions past the
    // end. checkArgumentCount takes the count, then the least and the most allowed: 1 falls below
    // 2, and 4 exceeds 3.
    const NamedError cases[] = {
        {"indexOutOfRange", [] { indexOutOfRange(); }, index, "Zorvat:badsubscript"},
        {"number past the end",
         [] {
             (void)Value::row({1, 2}).number(2);
         },
         index, "Zorvat:badsubscript"},
        {"scalar of empty", [] { (void)Value().scalarValue(); }, index, "Zorvat:badsubscript"},
        {"cell past the end", [] { (void)Value::cell(1, 1).cellAt(1); }, index,
         "Zorvat:badsubscript"},
        {"row of text past the end", [] { (void)Value::str("ab").rowText(1); }, index,
         "Zorvat:badsubscript"},
        {"wrongClass", [] { wrongClass("numeric", "cell"); }, "Expected a numeric value, got cell.",
         "Zorvat:wrongClass"},
        {"numbers of a cell", [] { (void)Value::cell(1, 1).numbers(); },
         "Expected a numeric value, got cell.", "Zorvat:wrongClass"},
        {"text of a number", [] { (void)Value(1.0).text(); }, "Expected a text value, got double.",
         "Zorvat:wrongClass"},
        {"notACell", [] { notACell(); }, notCell, "Zorvat:cellRefFromNonCell"},
        {"cell of a number", [] { (void)Value(1.0).cellAt(0); }, notCell,
         "Zorvat:cellRefFromNonCell"},
        {"cell assignment", [] { notACell(Access::assignment); },
         "Cell contents assignment to a non-cell array object.", "Zorvat:cellAssToNonCell"},
        {"cell assigned in a number",
         [] {
             // Writing into a non-cell must raise the assignment pair, not the one that cellAt
             // gives for reading the same kind of value.
             Value v(1.0);
             v.setCell(0, Value(2.0));
         },
         "Cell contents assignment to a non-cell array object.", "Zorvat:cellAssToNonCell"},
        {"notAStruct", [] { notAStruct(); }, "Attempt to reference field of non-structure array.",
         "Zorvat:fieldRefFromNonStruct"},
        {"field of a number", [] { (void)Value(1.0).field("a"); },
         "Attempt to reference field of non-structure array.", "Zorvat:fieldRefFromNonStruct"},
        {"field assigned in a number",
         [] {
             // As with cells, setting a field has its own message and identifier, apart from those
             // for reading one.
             Value v(1.0);
             v.setField("a", Value(2.0));
         },
         "Field assignment to a non-structure array object.", "Zorvat:fieldAssToNonStruct"},
        {"too few arguments", [] { checkArgumentCount(1, 2, 3); }, "Not enough input arguments.",
         "Zorvat:minrhs"},
        {"too many arguments", [] { checkArgumentCount(4, 2, 3); }, "Too many input arguments.",
         "Zorvat:maxrhs"},
        {"argument left out", [] { inputUndefined(); }, "Not enough input arguments.",
         "Zorvat:inputArgUndefined"},
        {"operands", [] { dimensionMismatch(); }, "Matrix dimensions must agree.",
         "Zorvat:dimagree"},
        {"assignment", [] { dimensionMismatch(Mismatch::assignment); },
         "Subscripted assignment dimension mismatch.", "Zorvat:subsassigndimmismatch"},
        {"concatenation", [] { dimensionMismatch(Mismatch::concatenation); },
         "Dimensions of matrices being concatenated are not consistent.",
         "Zorvat:catenate:dimensionMismatch"},
        {"cannotGrow", [] { cannotGrow(); }, grow, "Zorvat:cannotGrow"},
        {"unassigned output", [] { unassignedOutput("CoordC", "combine_coord_dat"); },
         "Output argument \"CoordC\" (and maybe others) not assigned during call to "
         "\"combine_coord_dat\".",
         "Zorvat:unassignedOutputs"},
        {"matrix grown by a linear index",
         [] {
             // A 2 by 2 matrix has linear indices 0 to 3, so 4 is the first outside. A single
             // index does not say which dimension should grow, so the write must raise an error
             // instead of resizing.
             Value m = Value::zeros(2, 2);
             m.setNumber(4, 1.0);
         },
         grow, "Zorvat:cannotGrow"},
        {"cell matrix grown by a linear index",
         [] {
             // The same limit holds for cells: index 4 is one past the four elements, and setCell
             // must report it with the same pair as setNumber.
             Value c = Value::cell(2, 2);
             c.setCell(4, Value(1.0));
         },
         grow, "Zorvat:cannotGrow"},
    };
    for (const auto& c : cases) expectRaises(c);
}

// An error inside a stage is raised again saying what was being done; the innermost stage names
// the place, any std::exception counts, the identifier stays, and a stage without an error gives
// its result.
TEST(Stages, AnErrorSaysWhatWasBeingDone) {
    // std::function lets lambdas of different types share one array. The identifier column shows
    // that a stage changes only the message: id:x comes through two stages as it was.
    const struct {
        const char* what;
        std::function<void()> raise;
        const char* message;
        const char* identifier;
    } cases[] = {
        {"a named error", [] { (void)inStage("reading table ED", [] { indexOutOfRange(); }); },
         "while reading table ED: Index exceeds matrix dimensions.", "Zorvat:badsubscript"},
        {"stages within stages",
         [] {
             // The inner stage meets the error first and puts "writing table LU" before it. The
             // outer one must pass that on without adding "writing the file", or the message would
             // carry two prefixes.
             inStage("writing the file",
                     [] { inStage("writing table LU", [] { error("id:x", "disk full"); }); });
         },
         "while writing table LU: disk full", "id:x"},
        {"an exception of the library",
         [] { inStage("merging", [] { throw std::out_of_range("no such sample"); }); },
         "while merging: no such sample", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.raise();
            // Reached only when the callable returns normally; without it a case that raised
            // nothing would pass unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const StageError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.identifier(), c.identifier);
            // The recorded error must hold the reworded message too, so code that asks lastError
            // sees the stage and not just the original text.
            EXPECT_EQ(lastError().message, c.message);
        }
    }
    // With no error, inStage hands back what the callable returned, here 1 + 1 = 2.
    EXPECT_EQ(inStage("adding", [] { return 1 + 1; }), 2);
}

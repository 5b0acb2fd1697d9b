/*
 * Holds the CSV reader and writer to expected tables and texts. Table-driven cases fix the rules
 * for quotes, line ends and empty cells; after them, random texts go both to csv::parse and to a
 * slow reference reader, and the two must agree. Further tests cover the optional Unicode line
 * ends, the row and cell limits, and escaping with the formula guard. A last random test writes
 * rows and parses them back, which ties writer and reader to the same rules.
 */
#include "Tools/CSV.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tamrel;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// One text and the rows it must give. The name only goes into the failure message, so two cases
// may share one.
struct ParseCase {
    const char* name;
    std::string text;
    Rows rows;
};

// U+0301 COMBINING ACUTE ACCENT joins the character before it into one
// grapheme; U+0600 ARABIC NUMBER SIGN (a prepended concatenation mark) and
// U+200D ZERO WIDTH JOINER join it to the character after or before them. None
// of them may take a delimiter away from the reader.
const std::string acute = "\u0301";
const std::string prepend = "\u0600";
const std::string joiner = "\u200D";

TEST(CSVParse, ReadsRowsCharacterByCharacter) {
    // An empty cell counts once a comma or a line end closes it: "a\n\n" gives {"a"} and {""},
    // while "a,b\n" stops right after a line end and adds nothing. A lone empty cell at the end of
    // the text, quoted or not, gives no row.
    const std::vector<ParseCase> cases = {
        {"two rows", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"final line end adds no row", "a,b\n", {{"a", "b"}}},
        {"blank line in the middle is one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"two final line ends give one empty row", "a\n\n", {{"a"}, {""}}},
        {"CR LF is one line end", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a lone CR ends a line", "a\rb", {{"a"}, {"b"}}},
        {"CR LF inside quotes stays", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
        {"LF and comma inside quotes stay", "\"a\nb,c\"", {{"a\nb,c"}}},
        {"doubled quote inside quotes", "\"say \"\"hi\"\"\"", {{"say \"hi\""}}},
        {"quotes toggle anywhere in a cell", "a\"b,c\"d", {{"ab,cd"}}},
        {"open quote at the end is the cell", "x,\"open", {{"x", "open"}}},
        {"spaces are kept", " a , b ", {{" a ", " b "}}},
        {"empty text", "", {}},
        {"an empty quoted cell alone is no row", "\"\"", {}},
        {"commas alone", ",", {{"", ""}}},
        {"multi-byte text around delimiters", "\u00E9,\u00FC\n\u65E5\u672C", {{"\u00E9", "\u00FC"}, {"\u65E5\u672C"}}},
        {"a comma followed by a mark still ends the cell", "a," + acute + "b,c", {{"a", acute + "b", "c"}}},
        {"a quote followed by a mark still opens quotes", "\"" + acute + "a,b", {{acute + "a,b"}}},
        {"a quote followed by a mark still closes quotes", "\"a\"" + acute + ",b", {{"a" + acute, "b"}}},
        {"a quote followed by a joiner", "\"" + joiner + "\",x", {{joiner, "x"}}},
        {"a prepended mark does not take the comma", prepend + ",x,y", {{prepend, "x", "y"}}},
        {"a prepended mark does not take the quote", "\"a" + prepend + "\",b", {{"a" + prepend, "b"}}},
        {"a mark after a line end starts the next row", "a\n" + acute + "b", {{"a"}, {acute + "b"}}},
        {"a mark after a line end starts the next row", "a\r\n" + acute + "b", {{"a"}, {acute + "b"}}},
        {"quote pair broken by a mark", "\"a\"\"" + acute + "\"", {{"a\"" + acute}}},
        {"emoji sequences are plain text",
         "\U0001F469\u200D\U0001F4BB,\U0001F1F3\U0001F1F4",
         {{"\U0001F469\u200D\U0001F4BB", "\U0001F1F3\U0001F1F4"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::parse(c.text).strings(), c.rows) << c.name;
    }
}

// The reading rules applied literally to the list of code points, as a
// reference for the byte-level reader.
Rows parseCodePointByCodePoint(const std::string& text) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length, so U+00E9 (C3 A9) becomes one two-byte entry. This holds
        // for well-formed UTF-8 only, since a stray continuation byte would be taken for the start
        // of a pair.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    // Starting with one row keeps rows.back() valid even for empty text; if it never gets a cell,
    // it is erased at the end.
    Rows rows(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& character = characters[i];
        const bool lineEnd = character == "\r" || character == "\n";
        if (character == "\"") {
            // Inside quotes a pair stands for one literal quote and both are consumed. In "say
            // ""hi""" the first quote opens, each inner pair adds one quote to the cell, and the
            // last one closes.
            if (quoted && i + 1 < characters.size() && characters[i + 1] == "\"") {
                cell += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && character == ",") {
            rows.back().push_back(std::exchange(cell, {}));
        } else if (!quoted && lineEnd) {
            rows.back().push_back(std::exchange(cell, {}));
            rows.emplace_back();
            // Taking the LF together with its CR keeps CR LF from counting as two line ends, which
            // would put a row {""} after each line.
            if (character == "\r" && i + 1 < characters.size() && characters[i + 1] == "\n") ++i;
        } else {
            cell += character;
        }
    }
    // A last cell without a line end is added if it has text or its row already has cells, so "x,"
    // gives {"x", ""}. After a final line end neither holds, and the newly opened row stays
    // without cells.
    if (!cell.empty() || !rows.back().empty()) rows.back().push_back(cell);
    // A blank line in the middle holds one empty cell and survives this; the row erased is the one
    // opened at the end that got no cell.
    std::erase_if(rows, [](const auto& row) { return row.empty(); });
    return rows;
}

TEST(CSVParse, AgreesWithReadingCodePoints) {
    // Delimiters are 4 of the 16 pieces, so they often land beside characters that join their
    // neighbours into one grapheme, such as marks, joiners, Hangul jamo and regional indicators.
    const std::vector<std::string> pieces = {"\"",     ",",      "\r",     "\n",         "a",          "\u00E9",
                                             acute,    prepend,  joiner,   "\U0001F469", "\U0001F1F3", "\u0915\u094D",
                                             "\u1100", "\u1161", " ",      "\uFEFF"};
    // The fixed seed gives the same texts in each run, so a failure can be repeated. A text has 0
    // to 23 pieces.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int p = 0; p < length; ++p) text += pieces[random() % pieces.size()];
        ASSERT_EQ(csv::parse(text).strings(), parseCodePointByCodePoint(text)) << text;
    }
}

TEST(CSVParse, UnicodeLineEndsAreOptional) {
    const std::string text = "a\u2028b\u2029c\u0085d\ve\ff,\"g\u2028h\"";
    EXPECT_EQ(csv::parse(text, {.lineEnds = csv::LineEnds::unicode}).strings(),
              (Rows{{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f", "g\u2028h"}}));
    // With the default options the same characters are ordinary text, so everything before the
    // comma is a single cell.
    EXPECT_EQ(csv::parse(text).strings(), (Rows{{"a\u2028b\u2029c\u0085d\ve\ff", "g\u2028h"}}));
    // Other characters with the same lead bytes are text.
    EXPECT_EQ(csv::parse("\u00E9\u2022", {.lineEnds = csv::LineEnds::unicode}).strings(), (Rows{{"\u00E9\u2022"}}));
}

TEST(CSVParse, RowLimitStopsReading) {
    csv::ParseOptions options{.maxRows = 2};
    // A final line end opens no third row, so two rows stay within the limit with or without it.
    for (const char* text : {"a\nb", "a\nb\n", "a\r\nb\r\n"}) {
        csv::Table table = csv::parse(text, options);
        EXPECT_FALSE(table.rowLimitExceeded()) << text;
        EXPECT_EQ(table.strings(), (Rows{{"a"}, {"b"}})) << text;
    }
    // The blank line in "a\nb\n\n" is a third row with one empty cell, so it exceeds the limit as
    // well. The first two rows remain readable.
    for (const char* text : {"a\nb\nc", "a\nb\n\n", "a,1\nb,2\nc,3\nd,4"}) {
        csv::Table table = csv::parse(text, options);
        EXPECT_TRUE(table.rowLimitExceeded()) << text;
        EXPECT_EQ(table.size(), 2U) << text;
        EXPECT_EQ(table[1][0], "b") << text;
    }
}

TEST(CSVParse, CellsBeyondTheLimitAreCountedButNotKept) {
    csv::Table fits = csv::parse("a,b\nc,d", {.maxCellsPerRow = 2});
    EXPECT_FALSE(fits.cellLimitExceeded());

    // The third cell of the first row is dropped, and the next row still reads from its own start.
    // In the last row the open quote gives a third, empty cell, of which nothing is kept.
    csv::Table table = csv::parse("a,b,ccc\nd,e\n,,\"", {.maxCellsPerRow = 2});
    EXPECT_TRUE(table.cellLimitExceeded());
    EXPECT_EQ(table.strings(), (Rows{{"a", "b"}, {"d", "e"}, {"", ""}}));
}

TEST(CSVWrite, EscapesQuotesAndGuardsFormulas) {
    // With formulaSafe set, a cell starting with =, +, - or @ gets U+200B in front; one already
    // starting with U+200B is left as it is. whenNeeded quotes a cell that holds a comma, a quote
    // or a line end, U+2028 included, but the guard alone calls for no quotes.
    struct Case {
        std::string cell;
        bool formulaSafe;
        csv::Quoting quoting;
        std::string written;
    };
    const auto always = csv::Quoting::always;
    const auto whenNeeded = csv::Quoting::whenNeeded;
    const std::vector<Case> cases = {
        {"", true, always, "\"\""},
        {"plain", true, always, "\"plain\""},
        {"say \"hi\"", true, always, "\"say \"\"hi\"\"\""},
        {"=total", true, always, "\"\u200B=total\""},
        {"+1", true, always, "\"\u200B+1\""},
        {"-x", true, always, "\"\u200B-x\""},
        {"@id", true, always, "\"\u200B@id\""},
        {"=total", false, always, "\"=total\""},
        {"\u200B=total", true, always, "\"\u200B=total\""},
        {"a=b", true, always, "\"a=b\""},
        {"plain", true, whenNeeded, "plain"},
        {"", true, whenNeeded, ""},
        {"=SUM(A1)", true, whenNeeded, "\u200B=SUM(A1)"},
        {"a,b", false, whenNeeded, "\"a,b\""},
        {"a\"b", false, whenNeeded, "\"a\"\"b\""},
        {"a\nb", false, whenNeeded, "\"a\nb\""},
        {"a\u2028b", false, whenNeeded, "\"a\u2028b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::escape(c.cell, c.formulaSafe, c.quoting), c.written) << c.cell;
    }
    EXPECT_EQ(csv::formulaSafeCell("=x"), "\u200B=x");
    EXPECT_EQ(csv::formulaSafeCell("x="), "x=");
    // Only one U+200B comes off, so a cell whose own text begins with one keeps it.
    EXPECT_EQ(csv::removeFormulaGuard("\u200B\u200B=x"), "\u200B=x");
    EXPECT_EQ(csv::removeFormulaGuard("=x"), "=x");
}

// Whatever the cells hold, writing them quoted and reading them back gives
// them again: marks that would join a quote in a grapheme (a combining mark
// or joiner after the opening quote, a prepended mark before the closing one)
// included.
TEST(CSVWrite, ReadsBackWhatItWrites) {
    const std::vector<std::string> pieces = {"a",    " ",     ",",     "\"",      "\r\n", "\n",     "\r",
                                             "\u00E9", acute,   prepend, joiner,    "\U0001F600", "=", "x\"\"y",
                                             "\u65E5", "\uFEFF"};
    std::mt19937 random(12);
    Rows rows;
    for (int r = 0; r < 200; ++r) {
        std::vector<std::string> row;
        // At least one cell, since a row without cells would be written as a blank line and read
        // back as {""}.
        const int cells = 1 + static_cast<int>(random() % 6);
        for (int c = 0; c < cells; ++c) {
            std::string cell;
            const int length = static_cast<int>(random() % 6);
            for (int p = 0; p < length; ++p) cell += pieces[random() % pieces.size()];
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text += ',';
            // Written without the formula guard; otherwise a cell starting with "=" would come
            // back with U+200B in front.
            csv::appendEscaped(text, row[c], false);
        }
        // The last row needs its line end too: if it held a single empty cell, the text would end
        // in a lone "" and that row would be lost.
        text += random() % 2 ? "\n" : "\r\n";
    }
    EXPECT_EQ(csv::parse(text).strings(), rows);
}

}  // namespace

#pragma once
// The rows kestrova-batch writes, in one of four formats:
//   tsv    a header line, then one line per row: index, site, term, status, checked, reason,
//          separated by tabs; a tab, line break or backslash in a field is written \t, \n, \r
//          or \\ (lines end in LF)
//   csv    the same columns as RFC 4180 has them: quoted where needed, lines ending in CR LF
//   jsonl  one JSON object per row with the same names; a byte that is not part of valid UTF-8
//          is written as the escape \udcXX of its value XX, so that no byte of a site or term
//          is lost (Python's "surrogateescape" reads it back as that byte)
//   export the window's export file: site--term--Found or Not Found, CR LF after every line
// `index` is the site's line in the whole list, counted from 0; `checked` tells whether the
// page is an answer about the site, and `reason` why not, as the window shows it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::batch {

enum class Format { Tsv, Csv, Jsonl, Export };

// Throws BadInput for a name that is none of the four.
Format ParseFormat(std::string_view name);
const char* FormatName(Format format);

struct RowFields {
    std::size_t index = 0;
    std::string_view site;
    std::string_view term;
    bool found = false;
    bool checked = true;
    std::string_view reason;
};

// The header line, or nothing for formats without one.
std::string Header(Format format);
void AppendRow(std::string& out, Format format, const RowFields& row);

// A row read back from an earlier output.
struct Row {
    std::size_t index = 0;
    std::string site;
    std::string term;
    bool found = false;
    bool checked = true;
    std::string reason;

    RowFields Fields() const { return {index, site, term, found, checked, reason}; }
    bool operator==(const Row&) const = default;
};

// The rows of an earlier output in tsv, csv or jsonl, told apart by how it begins. Throws
// BadInput, naming `name` and the line, for anything else (an export file says nothing of which
// sites were checked), or for a row that is cut short or malformed.
std::vector<Row> ParseRows(std::string_view bytes, const std::string& name);

}  // namespace kestrova::batch

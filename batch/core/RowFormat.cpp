/*
 * Writes result rows as tsv, csv, jsonl or export text, and reads the first three back. AppendRow
 * escapes the fields as the format needs; ParseRows recognises the format by the opening bytes and
 * hands a Reader to the matching parser, which only moves forwards. The tsv and csv parsers
 * collect text fields for RowOf to convert, while the jsonl parser collects values by key.
 * Malformed rows end in Reader::Fail, which throws BadInput with the line the row began on.
 */
#include "batch/core/RowFormat.h"

#include <glib.h>

#include <charconv>
#include <optional>

#include "batch/core/ExitStatus.h"
#include "check/core/SiteRows.h"

namespace kestrova::batch {
namespace {

// ParseRows compares the whole header, line end included, so changing a column name here makes
// earlier outputs unrecognised. The column order must stay the same as in AppendSeparated and
// RowOf.
constexpr std::string_view kTsvHeader = "index\tsite\tterm\tstatus\tchecked\treason\n";
constexpr std::string_view kCsvHeader = "index,site,term,status,checked,reason\r\n";

// Escaping the backslash as well keeps the escapes unambiguous: a field holding a backslash and a
// t gets two backslashes, and ParseTsv does not read it as a tab. Since no raw tab or line break
// is left in a field, the parser can take each one as a separator.
void AppendTsvField(std::string& out, std::string_view field) {
    for (const char c : field) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
}

void AppendCsvField(std::string& out, std::string_view field) {
    // These are the same characters at which ParseCsv ends an unquoted field, so the two sets must
    // change together.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        // A quote within the field is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 where its first byte
// starts none.
size_t ValidSequenceAt(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    // The first byte sets the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
    // only begin overlong forms, and bytes from 0xF5 on would lie past the last code point.
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xC2 ? 0
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF5 ? 4
                                        : 0;
    // A sequence cut off by the end of the text counts as invalid; testing this first also keeps
    // the validation within the text.
    if (length == 0 || length > text.size()) return 0;
    // The first byte alone does not settle it: wrong continuation bytes and encoded surrogates
    // such as ED A0 80 are refused here.
    return g_utf8_validate(text.data(), static_cast<gssize>(length), nullptr) ? length : 0;
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else if (byte >= 0x80) {
            const size_t length = ValidSequenceAt(text);
            if (length == 0) {
                out += "\\udc";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += text.substr(0, length);
                // One byte fewer than the sequence, because the step at the end of the loop
                // removes one for every branch.
                text.remove_prefix(length - 1);
            }
        } else {
            out += static_cast<char>(byte);
        }
        text.remove_prefix(1);
    }
    out += '"';
}

// Reading back, with the line a malformed row is on.
class Reader {
public:
    // Both the bytes and the name are held without a copy, so they must outlive the reader.
    Reader(std::string_view bytes, const std::string& name) : bytes_(bytes), name_(name) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw BadInput(name_ + " (line " + std::to_string(rowLine_) + "): " + what);
    }
    bool AtEnd() const { return position_ == bytes_.size(); }
    char Peek() const { return AtEnd() ? '\0' : bytes_[position_]; }
    char Next() {
        // Failing here lets the parsers loop without testing for the end themselves: a row broken
        // off midway is reported wherever the next byte is wanted.
        if (AtEnd()) Fail("cut short: it ends within a row");
        const char c = bytes_[position_++];
        if (c == '\n') ++line_;
        return c;
    }
    void Skip(size_t count) {
        for (size_t i = 0; i < count; ++i) Next();
    }
    bool Take(char c) {
        // Peek gives '\0' at the end as well as for a real zero byte, so the end is tested
        // separately.
        if (Peek() != c || AtEnd()) return false;
        Next();
        return true;
    }
    void Expect(char c, const char* what) {
        if (!Take(c)) Fail(std::string("expected ") + what);
    }
    // The text up to (not including) the first of `stops`, or to the end.
    std::string_view Until(std::string_view stops) {
        // Without a match the search gives npos, which the minimum turns into the end. This moves
        // past the text without counting lines, so `stops` must include '\n' for later line
        // numbers to be right.
        const size_t end = std::min(bytes_.find_first_of(stops, position_), bytes_.size());
        const std::string_view text = bytes_.substr(position_, end - position_);
        position_ = end;
        return text;
    }
    void StartRow() { rowLine_ = line_; }

private:
    std::string_view bytes_;
    const std::string& name_;
    size_t position_ = 0;
    int line_ = 1;
    int rowLine_ = 1;
};

std::size_t IndexOf(Reader& reader, std::string_view text) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 1" and "+1" are
    // refused. "12x" fails because the parse stops before the end, and a number too large for
    // size_t sets the error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        reader.Fail("\"" + std::string(text) + "\" is no site index");
    return index;
}

bool FoundOf(Reader& reader, std::string_view status) {
    if (status == StatusText(true)) return true;
    if (status == StatusText(false)) return false;
    reader.Fail("\"" + std::string(status) + "\" is no status");
}

bool CheckedOf(Reader& reader, std::string_view text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    reader.Fail("\"" + std::string(text) + "\" is neither yes nor no");
}

Row RowOf(Reader& reader, std::vector<std::string>& fields) {
    if (fields.size() != 6)
        reader.Fail("a row has 6 fields, this one " + std::to_string(fields.size()));
    // Braced initialisers run from left to right, so the first bad field is the one reported. The
    // strings are moved out, and the caller must refill `fields` before the next row.
    return {IndexOf(reader, fields[0]), std::move(fields[1]),         std::move(fields[2]),
            FoundOf(reader, fields[3]), CheckedOf(reader, fields[4]), std::move(fields[5])};
}

std::vector<Row> ParseTsv(Reader& reader) {
    std::vector<Row> rows;
    reader.Skip(kTsvHeader.size());
    std::vector<std::string> fields;
    while (!reader.AtEnd()) {
        reader.StartRow();
        // A row starts with one empty field and each tab opens another, so fields.back() always
        // exists and five tabs make six fields, even if the last is empty.
        fields.assign(1, {});
        for (;;) {
            const char c = reader.Next();
            // Only a line break completes a row. A last line without one is refused as cut short
            // rather than taken as a row with a shortened reason.
            if (c == '\n') break;
            if (c == '\t') {
                fields.emplace_back();
            } else if (c == '\\') {
                const char escaped = reader.Next();
                if (escaped == 't') {
                    fields.back() += '\t';
                } else if (escaped == 'n') {
                    fields.back() += '\n';
                } else if (escaped == 'r') {
                    fields.back() += '\r';
                } else if (escaped == '\\') {
                    fields.back() += '\\';
                } else {
                    reader.Fail("an unknown escape");
                }
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(RowOf(reader, fields));
    }
    return rows;
}

std::vector<Row> ParseCsv(Reader& reader) {
    std::vector<Row> rows;
    reader.Skip(kCsvHeader.size());
    std::vector<std::string> fields;
    while (!reader.AtEnd()) {
        reader.StartRow();
        fields.assign(1, {});
        for (;;) {
            if (reader.Take('"')) {
                for (;;) {
                    const char c = reader.Next();
                    // A quote followed by a second one stands for a single quote, and Take
                    // consumes that second one. A quote followed by anything else closes the
                    // field.
                    if (c == '"' && !reader.Take('"')) break;
                    fields.back() += c;
                }
            } else {
                fields.back() += reader.Until(",\"\r\n");
            }
            if (reader.Take(',')) {
                fields.emplace_back();
                continue;
            }
            reader.Take('\r');
            // An unquoted field such as a"b stops at its quote and fails here, as does text after
            // a closing quote. The CR before the line break is optional.
            if (!reader.Take('\n')) reader.Fail("cut short, or a quote within a field");
            break;
        }
        rows.push_back(RowOf(reader, fields));
    }
    return rows;
}

void AppendUtf8(std::string& out, gunichar c) {
    // g_unichar_to_utf8 writes up to six bytes with no terminating zero, so the returned length
    // decides what is appended.
    char bytes[6];
    out.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
}

unsigned HexOf(Reader& reader) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        // Exactly four digits are read, and anything but a hex digit gives -1: 00e9 becomes 0xE9.
        const int digit = g_ascii_xdigit_value(reader.Next());
        if (digit < 0) reader.Fail("a malformed \\u escape");
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

std::string JsonString(Reader& reader) {
    reader.Expect('"', "a string");
    std::string text;
    for (;;) {
        const char c = reader.Next();
        if (c == '"') return text;
        if (static_cast<unsigned char>(c) < 0x20) reader.Fail("a control character in a string");
        if (c != '\\') {
            // Bytes from 0x80 on are copied as they are, so a multi-byte character passes through
            // one byte at a time.
            text += c;
            continue;
        }
        const char escaped = reader.Next();
        switch (escaped) {
            case '"':
            case '\\':
            case '/':
                text += escaped;
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                const unsigned unit = HexOf(reader);
                if (unit >= 0xDC80 && unit <= 0xDCFF) {
                    text += static_cast<char>(unit - 0xDC00);  // a byte of no valid UTF-8
                } else if (unit >= 0xD800 && unit < 0xDC00) {
                    reader.Expect('\\', "the second half of a surrogate pair");
                    reader.Expect('u', "the second half of a surrogate pair");
                    const unsigned low = HexOf(reader);
                    if (low < 0xDC00 || low > 0xDFFF) reader.Fail("a lone surrogate");
                    AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    reader.Fail("a lone surrogate");
                } else {
                    AppendUtf8(text, unit);
                }
                break;
            }
            default:
                reader.Fail("an unknown escape");
        }
    }
}

void SkipBlanks(Reader& reader) {
    while (reader.Peek() == ' ' || reader.Peek() == '\t') reader.Next();
}

std::vector<Row> ParseJsonl(Reader& reader) {
    std::vector<Row> rows;
    while (!reader.AtEnd()) {
        reader.StartRow();
        SkipBlanks(reader);
        reader.Expect('{', "a JSON object");
        // The optionals tell a key that was absent from one that was empty or false. The reason is
        // a plain string, so a row without it is accepted with an empty one.
        std::optional<std::size_t> index;
        std::optional<std::string> site, term, status;
        std::optional<bool> checked;
        std::string reason;
        SkipBlanks(reader);
        if (!reader.Take('}')) {
            do {
                SkipBlanks(reader);
                // Keys may come in any order, an unknown key is read and ignored, and a repeated
                // one keeps its last value.
                const std::string key = JsonString(reader);
                SkipBlanks(reader);
                reader.Expect(':', "a colon");
                SkipBlanks(reader);
                // A value counts only in the kind its key expects. With "index":"3" the quoted
                // number is passed over, the index stays unset, and the row is refused below.
                if (reader.Peek() == '"') {
                    std::string value = JsonString(reader);
                    if (key == "site") site = std::move(value);
                    if (key == "term") term = std::move(value);
                    if (key == "status") status = std::move(value);
                    if (key == "reason") reason = std::move(value);
                } else {
                    const std::string_view word = reader.Until(",} \t\r\n");
                    if (key == "index") index = IndexOf(reader, word);
                    if (key == "checked") {
                        if (word != "true" && word != "false")
                            reader.Fail("checked is true or false");
                        checked = word == "true";
                    }
                }
                SkipBlanks(reader);
            } while (reader.Take(','));
            reader.Expect('}', "the end of the object");
        }
        SkipBlanks(reader);
        reader.Take('\r');
        // The last object needs its line break too, so a file that lost it is refused.
        reader.Expect('\n', "the end of the line");
        if (!index || !site || !term || !status || !checked)
            reader.Fail("a row needs index, site, term, status and checked");
        rows.push_back({*index, std::move(*site), std::move(*term), FoundOf(reader, *status),
                        *checked, std::move(reason)});
    }
    return rows;
}

// tsv's and csv's columns: the fields between separators, each written by `field`.
void AppendSeparated(std::string& out, const RowFields& row, char separator, const char* lineEnd,
                     void (*field)(std::string&, std::string_view)) {
    out += std::to_string(row.index);
    for (const std::string_view text : {row.site, row.term}) {
        out += separator;
        field(out, text);
    }
    // Status and checked are fixed words and the index is digits, so they bypass `field`; site,
    // term and reason can hold separators and must go through it.
    out.append(1, separator).append(StatusText(row.found));
    out.append(1, separator).append(row.checked ? "yes" : "no");
    out += separator;
    field(out, row.reason);
    out += lineEnd;
}

}  // namespace

Format ParseFormat(std::string_view name) {
    // A new format must be added to this list as well as to FormatName, or its name is refused.
    for (const Format format : {Format::Tsv, Format::Csv, Format::Jsonl, Format::Export}) {
        if (name == FormatName(format)) return format;
    }
    throw BadInput("--format takes tsv, csv, jsonl or export, not \"" + std::string(name) + "\"");
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::Tsv:
            return "tsv";
        case Format::Csv:
            return "csv";
        case Format::Jsonl:
            return "jsonl";
        case Format::Export:
            break;
    }
    return "export";
}

std::string Header(Format format) {
    switch (format) {
        case Format::Tsv:
            return std::string(kTsvHeader);
        case Format::Csv:
            return std::string(kCsvHeader);
        case Format::Jsonl:
        case Format::Export:
            break;
    }
    return {};
}

void AppendRow(std::string& out, Format format, const RowFields& row) {
    const char* const status = StatusText(row.found);
    // Each format ends its row with its own line end, so rows can be appended one after another to
    // the same buffer.
    switch (format) {
        case Format::Tsv:
            AppendSeparated(out, row, '\t', "\n", AppendTsvField);
            return;
        case Format::Csv:
            AppendSeparated(out, row, ',', "\r\n", AppendCsvField);
            return;
        case Format::Jsonl:
            out += "{\"index\":" + std::to_string(row.index) + ",\"site\":";
            AppendJsonString(out, row.site);
            out += ",\"term\":";
            AppendJsonString(out, row.term);
            out.append(",\"status\":\"").append(status).append("\",\"checked\":");
            out += row.checked ? "true" : "false";
            out += ",\"reason\":";
            AppendJsonString(out, row.reason);
            out += "}\n";
            return;
        // Site and term go in unescaped, and checked and reason are left out, so ParseRows cannot
        // rebuild rows from this format.
        case Format::Export:
            // The window's export line, ended as the line-file writer ends every entry.
            out.append(row.site).append("--").append(row.term).append("--").append(status);
            out += "\r\n";
            return;
    }
}

std::vector<Row> ParseRows(std::string_view bytes, const std::string& name) {
    Reader reader(bytes, name);
    // An empty file is an output without rows, as jsonl has no header to mark one.
    if (bytes.empty()) return {};
    // The header must match in full: a file cut off within it is refused below as no output at
    // all.
    if (bytes.starts_with(kTsvHeader)) return ParseTsv(reader);
    if (bytes.starts_with(kCsvHeader)) return ParseCsv(reader);
    if (bytes.front() == '{') return ParseJsonl(reader);
    throw BadInput(name +
                   " is no output of kestrova-batch in tsv, csv or jsonl (an export file does "
                   "not say which sites were checked)");
}

}  // namespace kestrova::batch

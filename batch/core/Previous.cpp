/*
 * Groups the rows of an earlier output into one record per site of a shard, and picks out the new
 * rows whose answers differ from those records. AnswersOf checks the rows against both lists while
 * grouping, so its result has one entry per site of the range, each with one answer per term.
 * ChangedRows relies on that layout: it finds an earlier answer by position alone and compares no
 * names.
 */
#include "batch/core/Previous.h"

#include "batch/core/ExitStatus.h"

namespace kestrova::batch {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::vector<SiteAnswers> AnswersOf(const std::vector<Row>& rows, const LineList& sites,
                                   const LineList& terms, SiteRange range,
                                   const std::string& name) {
    const auto otherLists = [&](const std::string& why) {
        return BadInput(name + " is not of these lists: " + why);
    };
    // A slot stays empty until its site's rows are seen, which reveals both repeated and absent
    // sites. Sites may therefore come in any order.
    std::vector<std::optional<SiteAnswers>> answers(range.Size());
    for (size_t i = 0; i < rows.size();) {
        const size_t index = rows[i].index;
        if (index >= sites.size()) {
            throw otherLists("it has a site at line " + std::to_string(index) +
                             ", past the list's last");
        }
        if (rows[i].site != sites[index]) {
            throw otherLists("line " + std::to_string(index) + " of the list is " +
                             Quoted(sites[index]) + ", not " + Quoted(rows[i].site));
        }
        SiteAnswers site{{}, rows[i].checked, rows[i].reason};
        // Rows and terms advance together, so `i` ends on the next site's first row. With three
        // terms, a site whose rows stop after two is refused.
        for (size_t term = 0; term < terms.size(); ++term, ++i) {
            if (i == rows.size() || rows[i].index != index) {
                throw otherLists("the site at line " + std::to_string(index) + " has " +
                                 std::to_string(term) + " rows, not one for each of the " +
                                 std::to_string(terms.size()) + " terms");
            }
            if (rows[i].term != terms[term]) {
                throw otherLists("its term " + Quoted(rows[i].term) + " is " + Quoted(terms[term]) +
                                 " in the list");
            }
            site.found.push_back(rows[i].found);
        }
        // Rows outside the range are checked like the others, then dropped. For the range 10 to
        // 20, site 12 fills slot 2.
        if (index < range.first || index >= range.end) continue;
        if (answers[index - range.first]) {
            throw otherLists("the site at line " + std::to_string(index) + " has its rows twice");
        }
        answers[index - range.first] = std::move(site);
    }
    std::vector<SiteAnswers> found;
    found.reserve(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i]) {
            throw BadInput(name + " holds no rows for the site at line " +
                           std::to_string(range.first + i) + " (" + Quoted(sites[range.first + i]) +
                           ")");
        }
        found.push_back(std::move(*answers[i]));
    }
    return found;
}

std::string ChangedRows(const std::vector<Row>& now, const std::vector<SiteAnswers>& before,
                        SiteRange range, Format format) {
    std::string out = Header(format);
    size_t term = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const Row& row = now[i];
        // The term is the row's place within its site's run, so `now` must hold each site's rows
        // together and in term order.
        term = i > 0 && now[i - 1].index == row.index ? term + 1 : 0;
        const SiteAnswers& earlier = before.at(row.index - range.first);
        // A different reason alone does not make a row changed.
        if (earlier.found.at(term) != row.found || earlier.checked != row.checked)
            AppendRow(out, format, row.Fields());
    }
    return out;
}

}  // namespace kestrova::batch
